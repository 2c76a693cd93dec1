# gpu_shader(<target> <glsl file> STAGE vert|frag ENTRY <entry point> VAR <array name>)
# Compiles GLSL to SPIR-V at build time; the words land in generated/shaders/<VAR>.h
# as `const uint32_t <VAR>[]`, and the module's entry point is named <ENTRY>.
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
function(gpu_shader target src)
  if(NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(A "" "STAGE;ENTRY;VAR" "" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/shaders)
  set(out ${out_dir}/${A_VAR}.h)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${GLSLANG_VALIDATOR} -V --quiet --target-env vulkan1.3 -S ${A_STAGE} -e ${A_ENTRY}
            --source-entrypoint main --vn ${A_VAR} -o ${out} ${CMAKE_CURRENT_SOURCE_DIR}/${src}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${src}
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
endfunction()

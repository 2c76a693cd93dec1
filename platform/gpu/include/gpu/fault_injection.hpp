// Faults the tests of error handling cannot get from a working driver.
#pragma once

namespace gpu {

// The next `n` texture writes, on any queue, fail as a write whose staging
// memory cannot be allocated does.
void fail_next_texture_writes(unsigned n);

}  // namespace gpu

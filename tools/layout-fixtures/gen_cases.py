#!/usr/bin/env python3
"""Writes cases/*.json: the trees the browser fixtures are recorded from.

Kept as code so that families of cases (every value of a property) stay short.
Run it, then record.py."""

import json
import pathlib

HERE = pathlib.Path(__file__).resolve().parent


def box(style=None, *children, measure=None):
    n = {}
    if style:
        n["style"] = style
    if children:
        n["children"] = list(children)
    if measure:
        n["measure"] = {"count": measure[0], "w": measure[1], "h": measure[2]}
    return n


def unstyled(*children, measure=None):
    """A box whose empty style is spelled out, as some recorded cases hold it."""
    return {"style": {}, **box(None, *children, measure=measure)}


def case(name, tree, viewport=(500, 400)):
    return {"name": name, "viewport": list(viewport), "tree": tree}


def sized(w, h, **extra):
    s = {"width": f"{w}px", "height": f"{h}px"}
    s.update({k.replace("_", "-"): v for k, v in extra.items()})
    return s


def flex_cases():
    out = []
    three = lambda: [box(sized(50, 20)), box(sized(70, 30)), box(sized(30, 40))]
    out.append(case("row_fixed_children", box(sized(300, 100), box(sized(50, 20)), box({"width": "70px"}),
                                                box({"height": "30px", "width": "10%"}))))
    for d in ["row", "row-reverse", "column", "column-reverse"]:
        out.append(case(f"direction_{d}", box(sized(300, 200, flex_direction=d, padding="5px 10px", border="3px"),
                                              *three())))
    for j in ["flex-start", "flex-end", "start", "end", "center", "space-between", "space-around", "space-evenly"]:
        out.append(case(f"justify_{j}", box(sized(300, 60, justify_content=j), *three())))
        out.append(case(f"justify_{j}_reverse", box(sized(300, 60, justify_content=j, flex_direction="row-reverse"),
                                                    *three())))
    for j in ["center", "space-between", "space-around", "space-evenly", "flex-end"]:
        out.append(case(f"justify_{j}_overflow", box(sized(100, 60, justify_content=j),
                                                     *[box({"width": "60px", "flex-shrink": "0"}) for _ in range(3)])))
    for a in ["flex-start", "flex-end", "start", "end", "center", "stretch", "baseline"]:
        out.append(case(f"align_items_{a}", box(sized(300, 100, align_items=a), box({"width": "50px"}),
                                                box(sized(50, 30)), box({"width": "50px", "min-height": "20px"}))))
        out.append(case(f"align_items_{a}_wrap_reverse",
                        box(sized(300, 100, align_items=a, flex_wrap="wrap-reverse"), box({"width": "50px", "height": "10px"}),
                            box(sized(50, 30)))))
    out.append(case("align_self_overrides", box(sized(300, 100, align_items="center"),
                                                box({"width": "50px", "align-self": "stretch"}),
                                                box(sized(50, 30, align_self="flex-end")),
                                                box(sized(50, 30, align_self="flex-start")))))
    for ac in ["flex-start", "flex-end", "start", "end", "center", "stretch", "space-between", "space-around",
               "space-evenly"]:
        kids = [box({"width": "80px", "height": f"{10 + 5 * i}px"}) for i in range(5)]
        out.append(case(f"align_content_{ac}", box(sized(200, 150, align_content=ac, flex_wrap="wrap"), *kids)))
        kids = [box({"width": "80px"}) for i in range(5)]
        out.append(case(f"align_content_{ac}_wrap_reverse_stretched",
                        box(sized(200, 150, align_content=ac, flex_wrap="wrap-reverse"), *kids)))
    for ac in ["center", "space-around", "space-evenly", "space-between", "flex-end"]:
        kids = [box({"width": "80px", "height": "40px"}) for i in range(6)]
        out.append(case(f"align_content_{ac}_overflow", box(sized(200, 60, align_content=ac, flex_wrap="wrap"), *kids)))
    out.append(case("align_content_single_line_wrap", box(sized(300, 100, align_content="center", flex_wrap="wrap"),
                                                          box({"width": "50px", "height": "20px"}),
                                                          box({"width": "50px"}))))
    out.append(case("grow_shrink_basis", box(sized(400, 50), box({"flex-grow": "1", "flex-basis": "50px"}),
                                             box({"flex-grow": "2", "flex-basis": "0"}),
                                             box({"flex-basis": "100px", "flex-shrink": "0"}))))
    out.append(case("grow_fraction_sum_below_one", box(sized(400, 50), box({"flex-grow": "0.2", "width": "50px"}),
                                                       box({"flex-grow": "0.3", "width": "50px"}))))
    out.append(case("shrink_weighted_by_basis", box(sized(200, 50), box({"width": "200px"}),
                                                    box({"width": "100px", "flex-shrink": "2"}),
                                                    box({"width": "100px", "padding": "0 20px"}))))
    out.append(case("grow_with_max_and_min", box(sized(500, 50),
                                                 box({"flex-grow": "1", "max-width": "60px"}),
                                                 box({"flex-grow": "1"}),
                                                 box({"flex-grow": "1", "min-width": "250px"}))))
    out.append(case("shrink_with_min", box(sized(150, 50), box({"width": "100px", "min-width": "90px"}),
                                           box({"width": "100px"}), box({"width": "100px"}))))
    out.append(case("basis_percent_and_padding", box(sized(400, 50, padding="10px"),
                                                     box({"flex-basis": "25%", "padding": "5px 15px"}),
                                                     box({"flex-basis": "0", "flex-grow": "1", "padding-left": "30px"}))))
    out.append(case("wrap_lines_and_gap", box(sized(260, 200, flex_wrap="wrap", gap="10px 20px"),
                                              *[box(sized(70, 20 + 10 * (i % 3))) for i in range(7)])))
    out.append(case("wrap_grow_per_line", box(sized(250, 200, flex_wrap="wrap", align_items="flex-start"),
                                              *[box({"width": "80px", "height": "20px", "flex-grow": str(i % 2)}) for i in range(5)])))
    out.append(case("column_wrap", box(sized(200, 100, flex_direction="column", flex_wrap="wrap"),
                                       *[box(sized(40, 30)) for _ in range(7)])))
    out.append(case("column_gap_percent", box(sized(200, 300, flex_direction="column", gap="10%"),
                                              box({"height": "20px"}), box({"height": "20px"}), box({"flex-grow": "1"}))))
    out.append(case("margin_auto_main", box(sized(300, 50), box({"width": "50px", "margin-left": "auto"}),
                                            box({"width": "50px", "margin": "0 auto"}), box({"width": "50px"}))))
    out.append(case("margin_auto_cross", box(sized(300, 100), box(sized(50, 20, margin="auto")),
                                             box(sized(50, 20, margin_top="auto")),
                                             box(sized(50, 20, margin_bottom="auto", margin_top="10px")))))
    out.append(case("margins_percent_and_fixed", box(sized(400, 100), box({"width": "50px", "margin": "10px 5%"}),
                                                     box({"flex-grow": "1", "margin": "-5px 10px 0 0"}))))
    out.append(case("auto_min_size_text", box(sized(100, 100),
                                              box({"flex-grow": "1"}, measure=(3, 40, 10)),
                                              box({"flex-grow": "1"}, measure=(1, 30, 10)))))
    out.append(case("overflow_hidden_no_auto_min", box(sized(100, 100),
                                                       box({"overflow": "hidden"}, measure=(3, 40, 10)),
                                                       box({"flex-grow": "1"}, measure=(1, 30, 10)))))
    out.append(case("measured_wrap_text", box({"flex-direction": "column", "width": "100px"},
                                              box(measure=(7, 30, 10)),
                                              box({"align-self": "flex-start"}, measure=(2, 30, 10)))))
    out.append(case("measured_in_row_shrinks", box(sized(200, 100, align_items="flex-start"),
                                                   box(measure=(6, 30, 10)), box(measure=(4, 30, 10)))))
    out.append(case("measured_with_padding_and_max", box({"width": "300px"},
                                                         box({"padding": "4px 6px", "max-width": "100px"}, measure=(5, 25, 12)),
                                                         box({"border": "2px", "flex-grow": "1"}, measure=(2, 25, 12)))))
    out.append(case("min_max_height_column", box(sized(100, 300, flex_direction="column"),
                                                 box({"max-height": "30px", "flex-grow": "1"}),
                                                 box({"min-height": "50px", "height": "10px"}),
                                                 box({"flex-grow": "1", "max-height": "1000px"}))))
    out.append(case("aspect_ratio_items", box(sized(400, 100, align_items="flex-start"),
                                              box({"width": "80px", "aspect-ratio": "2"}),
                                              box({"height": "50px", "aspect-ratio": "3 / 2"}),
                                              box({"width": "40px", "aspect-ratio": "1", "max-height": "20px"}))))
    out.append(case("aspect_ratio_stretch_column", box(sized(120, 400, flex_direction="column"),
                                                       box({"aspect-ratio": "4"}), box({"aspect-ratio": "2", "width": "50%"}))))
    out.append(case("nested_auto_containers", box(sized(400, 300, flex_direction="column", padding="10px"),
                                                  box({"padding": "5px", "gap": "5px"},
                                                      box(sized(40, 40)), box({"flex-direction": "column"}, box(sized(30, 10)), box(sized(60, 10)))),
                                                  box({"flex-grow": "1", "border": "4px", "justify-content": "center", "align-items": "center"},
                                                      box(sized(20, 20))))))
    out.append(case("percent_sizes_nested", box(sized(400, 200),
                                                box({"width": "50%", "height": "50%", "padding": "10%"}, box({"width": "50%", "height": "100%"})),
                                                box({"width": "25%"}, box({"height": "30%", "width": "100%"})))))
    out.append(case("display_none_child", box(sized(300, 50), box(sized(50, 20)), box(sized(60, 20, display="none"), box(sized(10, 10))),
                                              box({"flex-grow": "1"}))))
    out.append(case("fractional_sizes_rounding", box(sized(100, 30),
                                                     *[box({"flex-grow": "1", "margin-left": "0.3px"}) for _ in range(7)])))
    out.append(case("fractional_nested_offsets", box({"width": "101px", "padding": "0.4px 1.3px"},
                                                     box({"flex-grow": "1", "padding": "2.2px", "height": "20.6px"},
                                                         box({"flex-grow": "1", "margin": "0.7px"})),
                                                     box({"flex-grow": "2", "height": "10.45px"}))))
    out.append(case("root_auto_width_fills", box({"padding": "7px", "margin": "3px 11px"}, box(sized(20, 20)))))
    out.append(case("root_percent_size", box({"width": "50%", "height": "25%"}, box({"flex-grow": "1"}))))
    out.append(case("toolkit_default_full_size", box({"width": "100%", "height": "100%", "flex-direction": "column"},
                                                     box({"width": "100%", "height": "40px"}),
                                                     box({"width": "100%", "height": "100%"},
                                                         box({"width": "100%", "height": "100%"}),
                                                         box({"width": "100px", "height": "100%", "flex-shrink": "0"})))))
    out.append(case("row_in_column_fit_content", box(sized(300, 200, flex_direction="column", align_items="center"),
                                                     box({"gap": "4px"}, box(measure=(3, 20, 10)), box(measure=(2, 20, 10))),
                                                     box({"flex-wrap": "wrap", "max-width": "100px"}, *[box(sized(30, 10)) for _ in range(5)]))))
    out.append(case("nested_row_min_content", box(sized(120, 60),
                                                  box({"gap": "5px"}, box(measure=(3, 20, 10)), box(measure=(2, 20, 10))),
                                                  box({"flex-grow": "1"}, measure=(4, 20, 10)))))
    out.append(case("wrap_item_wider_than_line", box(sized(100, 200, flex_wrap="wrap", align_content="flex-start"),
                                                     box(sized(40, 10)), box(sized(150, 20)), box(sized(40, 10)), box(sized(70, 10)))))
    out.append(case("column_reverse_justify_center", box(sized(100, 200, flex_direction="column-reverse", justify_content="center", gap="5px"),
                                                         box({"height": "20px"}), box({"height": "30px", "margin-top": "7px"}))))
    out.append(case("column_wrap_align_content_center", box(sized(200, 100, flex_direction="column", flex_wrap="wrap", align_content="center"),
                                                            *[box(sized(30 + 5 * i, 40)) for i in range(5)])))
    out.append(case("basis_content_with_max", box({"width": "300px", "align-items": "flex-start"},
                                                  box({"max-width": "50px"}, measure=(5, 20, 10)),
                                                  box({"min-width": "90px"}, measure=(2, 20, 10)))))
    out.append(case("column_items_fit_content_center", box(sized(200, 200, flex_direction="column", align_items="center"),
                                                           box(measure=(3, 30, 12)), box(measure=(9, 30, 12)), box({"padding": "4px"}, measure=(1, 30, 12)))))
    out.append(case("overflow_hidden_column_child", box(sized(200, 100, flex_direction="column"),
                                                        box({"height": "30px", "flex-shrink": "0"}),
                                                        box({"flex-grow": "1", "overflow": "hidden"}, box({"flex-direction": "column", "flex-shrink": "0"},
                                                            *[box({"height": "25px", "flex-shrink": "0"}) for _ in range(5)])),
                                                        box({"height": "10px", "flex-shrink": "0"}))))
    out.append(case("column_auto_min_height_content", box(sized(200, 100, flex_direction="column"),
                                                          box({"flex-basis": "0", "flex-grow": "1"}, measure=(20, 30, 10)),
                                                          box({"flex-basis": "0", "flex-grow": "1"}))))
    out.append(case("button_like_centred_text", box({"width": "400px", "gap": "8px", "padding": "6px"},
                                                    *[box({"padding": "4px 12px", "justify-content": "center", "align-items": "center",
                                                           "border": "1px", "min-width": "60px"}, box(measure=(n, 7, 14))) for n in (2, 5, 11)])))
    out.append(case("toolkit_sidebar_layout", box({"width": "100%", "height": "100%"},
                                                  box({"width": "180px", "flex-shrink": "0", "flex-direction": "column", "padding": "8px", "gap": "4px"},
                                                      *[box({"height": "24px", "align-items": "center", "padding": "0 6px"}, box(measure=(n, 7, 14))) for n in (3, 8, 30)]),
                                                  box({"flex-grow": "1", "flex-direction": "column", "min-width": "0"},
                                                      box({"height": "40px", "justify-content": "space-between", "align-items": "center", "padding": "0 10px"},
                                                          box(measure=(6, 9, 16)), box({"gap": "6px"}, box(sized(24, 24)), box(sized(24, 24)))),
                                                      box({"flex-grow": "1", "flex-wrap": "wrap", "align-content": "flex-start", "gap": "10px", "padding": "10px", "overflow": "hidden"},
                                                          *[box({"width": "31%", "aspect-ratio": "16 / 9"}) for _ in range(7)]))),
                                    viewport=(1280, 760)))
    out.append(case("percent_margin_padding_indefinite", box({"width": "300px"},
                                                             box({"flex-direction": "column", "padding": "5%"},
                                                                 box({"margin": "10% 0", "height": "10px"}), box({"height": "10%", "min-height": "5px"})))))
    out.append(case("rounding_third_widths", box({"width": "100px", "margin-left": "0.5px", "padding-top": "0.3px"},
                                                 *[box({"flex-grow": "1", "height": "10.5px"}) for _ in range(3)])))
    # What a row sized to its content gives each item: its content or width,
    # held to the base size by a zero grow or shrink factor.
    fit = lambda *items: box({"flex-direction": "column", "align-items": "flex-start"}, box({}, *items))
    content50 = lambda style: box(style, box(sized(50, 10)))
    for name, style in [("basis_above_content", {"flex-basis": "100px"}),
                        ("basis_above_content_no_shrink", {"flex-basis": "100px", "flex-shrink": "0"}),
                        ("basis_below_content_no_shrink", {"flex-basis": "20px", "flex-shrink": "0"}),
                        ("basis_below_content_grows", {"flex-basis": "20px", "flex-grow": "1"}),
                        ("width_below_content_grows", {"width": "20px", "flex-grow": "1"}),
                        ("width_above_content", {"width": "100px"})]:
        out.append(case(f"content_sized_row_{name}", fit(content50(style), box({"width": "10px", "flex-grow": "1"}))))
    out.append(case("content_sized_row_zero_bases", fit(content50({"flex-basis": "0", "flex-grow": "1"}),
                                                        box({"flex-basis": "0", "flex-grow": "1"}, box(sized(30, 10))))))
    # Percentages of a height that only content decides.
    out.append(case("percent_height_in_auto_row", box({"width": "300px"}, box({"height": "40px", "width": "10px"}),
                                                      box({"height": "50%", "width": "10px"}),
                                                      box({"width": "10px"}, box({"height": "50%", "width": "5px"})))))
    out.append(case("percent_height_in_auto_column", box({"width": "300px", "flex-direction": "column"}, box({"height": "40px"}),
                                                         box({"height": "50%"}), box({"min-height": "10%"}, box({"height": "50%", "width": "5px"})))))
    out.append(case("percent_height_in_definite_parents", box({"width": "300px", "height": "100px"},
                                                              box({"width": "10px"}, box({"height": "50%", "width": "5px"})),
                                                              box({"width": "50px", "flex-direction": "column"},
                                                                  box({"flex-grow": "1"}, box({"height": "50%", "width": "5px"})), box({"height": "20px"})))))
    # Fractions in 1/64 px, the browser's own unit, so that its sums are exact.
    out.append(case("rounding_nested_fractions", box({"width": "333.25px", "padding": "1.25px", "flex-direction": "column", "gap": "0.625px"},
                                                     *[box({"height": "13.375px", "margin-left": f"{0.375 * i}px", "width": f"{33.25 + i}px"}) for i in range(5)])))
    return out


def absolute_cases():
    out = []
    out.append(case("insets_each_side", box(sized(300, 200, padding="10px", border="5px"),
                                            box(sized(50, 40, position="absolute", left="10px", top="20px")),
                                            box(sized(50, 40, position="absolute", right="10px", bottom="20px")),
                                            box({"position": "absolute", "left": "10%", "right": "20%", "top": "0", "bottom": "50%"}))))
    out.append(case("percent_insets_and_margins", box(sized(400, 200),
                                                      box(sized(40, 40, position="absolute", left="25%", top="10%", margin="5px 0 0 10px")),
                                                      box({"position": "absolute", "left": "0", "right": "0", "width": "100px", "height": "20px",
                                                           "margin": "0 auto", "top": "100px"}))))
    out.append(case("shrink_to_fit", box(sized(200, 200),
                                         box({"position": "absolute", "left": "20px", "top": "0"}, measure=(10, 30, 10)),
                                         box({"position": "absolute", "right": "0", "bottom": "0"}, box(sized(30, 15)), box(sized(20, 35))))))
    for j, a in [("flex-start", "flex-start"), ("center", "center"), ("flex-end", "flex-end"), ("space-between", "stretch")]:
        out.append(case(f"static_position_{j}", box(sized(200, 100, justify_content=j, align_items=a, padding="10px"),
                                                    box(sized(30, 30)),
                                                    box(sized(40, 20, position="absolute")))))
    out.append(case("static_position_column_reverse", box(sized(200, 100, flex_direction="column-reverse", align_items="center"),
                                                          box(sized(40, 20, position="absolute")))))
    out.append(case("absolute_min_max_aspect", box(sized(300, 300),
                                                   box({"position": "absolute", "left": "0", "top": "0", "width": "100px", "aspect-ratio": "2"}),
                                                   box({"position": "absolute", "left": "0", "right": "0", "top": "100px", "height": "20px", "max-width": "120px"}),
                                                   box({"position": "absolute", "left": "0", "top": "200px", "min-width": "50px", "height": "10px"}))))
    out.append(case("percent_size_in_padding_box", box(sized(200, 100, padding="20px", border="10px"),
                                                       box({"position": "absolute", "width": "50%", "height": "50%", "right": "0", "top": "0"}),
                                                       box({"position": "absolute", "left": "0", "bottom": "0", "width": "10%", "padding": "5%", "border": "2px"}))))
    out.append(case("absolute_over_constrained", box(sized(200, 100),
                                                     box({"position": "absolute", "left": "10px", "right": "10px", "width": "50px", "height": "10px", "top": "5px", "bottom": "5px"}),
                                                     box({"position": "absolute", "left": "0", "right": "0", "top": "0", "bottom": "0", "margin": "auto",
                                                          "width": "40px", "height": "30px"}))))
    out.append(case("absolute_in_grid_and_block", box({"display": "block", "width": "300px", "height": "200px"},
                                                      box({"display": "grid", "height": "100px", "padding": "10px", "grid-template-columns": "1fr 1fr"},
                                                          box(), box({"position": "absolute", "right": "5%", "top": "10%", "width": "30px", "height": "30px"})))))
    out.append(case("absolute_with_children_flex", box(sized(300, 300),
                                                       box({"position": "absolute", "left": "10px", "right": "10px", "top": "10px", "bottom": "10px",
                                                            "padding": "10px", "justify-content": "space-between"},
                                                           box({"width": "30px"}), box({"width": "30px", "flex-grow": "1"}), box({"width": "30px"})))))
    # A centred static position takes its share of the free space to the
    # 1/64 px step below, as browsers do (half of -1.671875 px counts
    # -0.84375, and half of 4.328125 px, a box with negative margins,
    # 2.15625).
    centred = lambda direction, size: box(
        {"margin": "auto 5% 0 0"},
        box({"padding": "5% 2px 5% 8px", "align-items": "center", "flex-direction": direction},
            box({"width": "60px", "margin": "0 -3px -3px auto"}), box(dict({"position": "absolute"}, **size))))
    out.append(case("static_positions_centred_in_steps",
                    box({"width": "400px", "display": "block"},
                        box({"height": "300px"}, centred("row", {"height": "25%"})),
                        box({"height": "300px"}, centred("row", {"height": "25%", "margin": "-3px 0 -3px 4px"})),
                        box({"height": "100px", "flex-direction": "column", "align-items": "flex-end"},
                            centred("column", {"width": "25%", "height": "3px"}))), (400, 300)))
    return out


def block_cases():
    out = []
    out.append(case("stacked_children", box({"display": "block", "width": "300px", "padding": "10px"},
                                            box({"display": "block", "height": "20px"}),
                                            box({"display": "block", "height": "30px", "width": "50%"}),
                                            box({"display": "block", "height": "10px", "margin": "0 20px"}))))
    out.append(case("sibling_margins_collapse", box({"display": "block", "width": "300px", "border": "1px"},
                                                    box({"display": "block", "height": "20px", "margin": "10px 0 15px"}),
                                                    box({"display": "block", "height": "20px", "margin": "5px 0 -5px"}),
                                                    box({"display": "block", "height": "20px", "margin": "-10px 0 8px"}),
                                                    box({"display": "block", "height": "20px", "margin": "20px 0"}))))
    out.append(case("auto_margins_center", box({"display": "block", "width": "300px", "padding": "1px"},
                                               box({"display": "block", "width": "100px", "height": "10px", "margin": "0 auto"}),
                                               box({"display": "block", "width": "100px", "height": "10px", "margin-left": "auto"}),
                                               box({"display": "block", "width": "100px", "height": "10px", "margin-right": "auto", "margin-left": "30px"}))))
    out.append(case("min_max_height_and_width", box({"display": "block", "width": "300px", "min-height": "200px", "padding": "2px"},
                                                    box({"display": "block", "height": "50px", "max-width": "120px"}),
                                                    box({"display": "block", "height": "10px", "min-width": "400px"}),
                                                    box({"display": "block", "max-height": "20px"}, box({"display": "block", "height": "50px"})))))
    out.append(case("block_with_flex_and_measured", box({"display": "block", "width": "200px", "padding": "5px"},
                                                        box({"padding": "3px"}, box(measure=(4, 30, 10)), box({"flex-grow": "1"}, measure=(3, 30, 10))),
                                                        box({"display": "block"}, measure=(9, 30, 10)),
                                                        box({"display": "block", "aspect-ratio": "4"}))))
    out.append(case("block_in_flex_fit_content", box(sized(400, 300, align_items="flex-start", flex_direction="column"),
                                                     box({"display": "block", "padding": "2px"}, box({"display": "block", "width": "50px", "height": "10px"}),
                                                         box({"display": "block"}, measure=(3, 20, 10))),
                                                     box({"display": "block", "max-width": "45px", "border": "1px"}, box({"display": "block"}, measure=(5, 20, 10))))))
    out.append(case("block_absolute_children", box({"display": "block", "width": "200px", "height": "100px", "border": "2px"},
                                                   box({"display": "block", "height": "30px"}),
                                                   box({"display": "block", "position": "absolute", "right": "5px", "top": "5px", "width": "20px", "height": "20px"}))))
    out.append(case("block_percent_height", box({"display": "block", "width": "200px", "height": "100px"},
                                                box({"display": "block", "height": "50%"}),
                                                box({"display": "block", "height": "25%", "padding": "5%"}))))
    out.append(case("block_percent_of_auto_height", box({"display": "block", "width": "300px"}, box({"display": "block", "height": "40px"}),
                                                        box({"display": "block", "height": "50%"}, box({"display": "block", "height": "10px"})))))
    out.append(case("block_padding_percent_and_nested", box({"display": "block", "width": "400px", "padding": "2%"},
                                                            box({"display": "block", "padding": "5% 10%", "border": "3px"},
                                                                box({"display": "block", "height": "15px", "width": "75%"})),
                                                            box({"display": "block", "height": "12px", "margin": "10px 25%"}))))
    out.append(case("block_measured_max_width", box({"display": "block", "width": "200px", "border": "1px"},
                                                    box({"display": "block", "max-width": "70px", "margin-left": "auto"}, measure=(5, 20, 12)),
                                                    box({"display": "block", "padding": "3px"}, measure=(20, 20, 12)))))
    blk = lambda style, *kids: box(dict({"display": "block"}, **style), *kids)
    out.append(case("margins_collapse_through_parent", blk({"width": "300px", "border": "1px"},
                                                           blk({"height": "10px"}),
                                                           blk({"margin": "20px 0 5px"}, blk({"margin-top": "30px", "height": "10px"}),
                                                               blk({"margin-bottom": "-8px", "height": "10px"})),
                                                           blk({"margin-top": "15px", "height": "10px"}))))
    out.append(case("margins_stopped_by_padding_and_height", blk({"width": "300px", "padding": "1px"},
                                                                 blk({"margin-top": "5px", "padding-top": "2px"}, blk({"margin-top": "12px", "height": "10px"})),
                                                                 blk({"height": "40px", "margin-bottom": "3px"}, blk({"margin-bottom": "25px", "height": "10px"})),
                                                                 blk({"margin-top": "6px"}, blk({"margin": "-4px 0 0", "height": "5px"})),
                                                                 blk({"height": "10px"}))))
    out.append(case("margins_not_through_flex_or_overflow", blk({"width": "300px", "border": "1px"},
                                                                box({"margin-top": "5px", "flex-direction": "column"}, blk({"margin-top": "12px", "height": "10px"})),
                                                                blk({"margin-top": "5px", "overflow": "hidden"}, blk({"margin-top": "12px", "height": "10px"})),
                                                                blk({"margin-top": "4px"}, blk({"margin-top": "9px"}, blk({"margin-top": "16px", "height": "3px"}))))))
    return out


def grid_cases():
    out = []
    out.append(case("fixed_tracks", box({"display": "grid", "width": "300px", "height": "200px",
                                         "grid-template-columns": "100px 50px 1fr", "grid-template-rows": "40px 60px"},
                                        *[box() for _ in range(6)])))
    out.append(case("fr_and_gap", box({"display": "grid", "width": "310px", "height": "200px", "gap": "10px 5px",
                                       "grid-template-columns": "1fr 2fr 1fr", "grid-template-rows": "1fr 3fr"},
                                      *[box() for _ in range(6)])))
    out.append(case("percent_tracks", box({"display": "grid", "width": "400px", "height": "100px", "padding": "10px",
                                           "grid-template-columns": "25% 50%", "grid-template-rows": "50% 20px"},
                                          *[box() for _ in range(4)])))
    out.append(case("auto_tracks_content", box({"display": "grid", "width": "300px",
                                                "grid-template-columns": "auto auto 1fr"},
                                               box(sized(50, 20)), box(sized(80, 30)), box(), box(sized(20, 50)), box(), box())))
    out.append(case("min_max_content_tracks", box({"display": "grid", "width": "400px",
                                                   "grid-template-columns": "min-content max-content 1fr"},
                                                  box(measure=(4, 20, 10)), box(measure=(4, 20, 10)), box(measure=(4, 20, 10)))))
    out.append(case("minmax_tracks", box({"display": "grid", "width": "300px", "height": "100px",
                                          "grid-template-columns": "minmax(100px, 1fr) minmax(50px, 80px) 1fr",
                                          "grid-template-rows": "minmax(30px, auto)"},
                                         box(), box(), box(), box(sized(10, 50)))))
    out.append(case("repeat_count", box({"display": "grid", "width": "300px", "height": "100px",
                                         "grid-template-columns": "repeat(3, 20px 1fr)", "grid-template-rows": "repeat(2, 50px)"},
                                        *[box() for _ in range(12)])))
    out.append(case("explicit_lines_and_span", box({"display": "grid", "width": "300px", "height": "300px",
                                                    "grid-template-columns": "repeat(3, 100px)", "grid-template-rows": "repeat(3, 100px)"},
                                                   box({"grid-column": "2 / 4", "grid-row": "1"}),
                                                   box({"grid-column": "1", "grid-row": "2 / span 2"}),
                                                   box({"grid-column": "span 2", "grid-row": "3"}),
                                                   box({"grid-column": "-2", "grid-row": "-3 / -2"}))))
    out.append(case("auto_placement_row_major", box({"display": "grid", "width": "300px",
                                                     "grid-template-columns": "repeat(3, 1fr)", "grid-auto-rows": "30px"},
                                                    box({"grid-column": "span 2"}), box(), box({"grid-column": "span 3"}), box(),
                                                    box({"grid-row": "span 2"}), box(), box({"grid-column": "3", "grid-row": "1"}))))
    out.append(case("implicit_tracks", box({"display": "grid", "width": "300px", "grid-template-columns": "100px",
                                            "grid-auto-columns": "50px", "grid-auto-rows": "20px"},
                                           box({"grid-column": "3"}), box({"grid-row": "4"}), box())))
    out.append(case("alignment_in_cells", box({"display": "grid", "width": "300px", "height": "200px",
                                               "grid-template-columns": "100px 100px 100px", "grid-template-rows": "100px 100px",
                                               "justify-items": "center", "align-items": "end"},
                                              box(sized(20, 20)), box(sized(20, 20, justify_self="start", align_self="start")),
                                              box({"width": "20px", "justify-self": "end"}), box(sized(20, 20, align_self="center")),
                                              box(), box({"height": "30px", "justify-self": "stretch"}))))
    out.append(case("content_alignment", box({"display": "grid", "width": "300px", "height": "200px",
                                              "grid-template-columns": "50px 50px", "grid-template-rows": "40px 40px",
                                              "justify-content": "space-between", "align-content": "center"},
                                             *[box() for _ in range(4)])))
    out.append(case("margins_padding_in_grid", box({"display": "grid", "width": "300px", "padding": "10px", "border": "5px",
                                                    "grid-template-columns": "1fr 1fr"},
                                                   box({"margin": "5px 10px", "height": "20px"}), box({"padding": "7px"}, measure=(3, 30, 10)),
                                                   box({"margin": "auto", "width": "30px", "height": "10px"}))))
    out.append(case("spanning_item_grows_auto_tracks", box({"display": "grid", "width": "400px",
                                                            "grid-template-columns": "auto auto", "grid-template-rows": "auto"},
                                                           box({"grid-column": "1 / 3", "width": "300px", "height": "10px"}),
                                                           box(sized(50, 10)), box(sized(100, 10)))))
    out.append(case("grid_in_flex_and_nested", box(sized(400, 200),
                                                   box({"display": "grid", "flex-grow": "1", "grid-template-columns": "1fr 1fr", "gap": "4px"},
                                                       box(measure=(3, 20, 10)), box(), box({"grid-column": "span 2"}, box(sized(10, 10)))),
                                                   box({"width": "100px"}))))
    out.append(case("fr_with_wide_content", box({"display": "grid", "width": "200px", "grid-template-columns": "1fr 1fr 1fr"},
                                                box(sized(120, 10)), box(), box())))
    out.append(case("minmax_zero_fr_ignores_content", box({"display": "grid", "width": "200px", "grid-template-columns": "minmax(0, 1fr) 1fr"},
                                                          box(sized(150, 10)), box(measure=(3, 20, 10)))))
    out.append(case("auto_rows_with_text", box({"display": "grid", "width": "200px", "grid-template-columns": "50px 1fr", "row-gap": "3px"},
                                               box(measure=(6, 20, 10)), box(measure=(6, 20, 10)), box(measure=(1, 20, 10)), box({"padding": "2px"}, measure=(12, 20, 10)))))
    out.append(case("negative_lines_and_gap_percent", box({"display": "grid", "width": "300px", "height": "200px", "gap": "5%",
                                                          "grid-template-columns": "repeat(3, 1fr)", "grid-template-rows": "1fr 1fr"},
                                                         box({"grid-column": "1 / -1"}), box({"grid-column": "-2 / -1", "grid-row": "2"}),
                                                         box({"grid-column": "span 2", "grid-row": "2"}))))
    out.append(case("item_percent_size_and_margin", box({"display": "grid", "width": "300px", "grid-template-columns": "200px 100px",
                                                        "grid-template-rows": "80px"},
                                                       box({"width": "50%", "height": "50%", "margin-left": "10%"}), box({"width": "100%", "padding": "10%"}))))
    out.append(case("justify_content_center_auto_width", box({"width": "400px", "flex-direction": "column", "align-items": "flex-start"},
                                                              box({"display": "grid", "grid-template-columns": "40px auto", "gap": "4px", "padding": "2px"},
                                                                  box({"height": "10px"}), box(measure=(3, 20, 10)), box({"grid-column": "span 2"}, measure=(2, 20, 10))))))
    out.append(case("grid_absolute_child", box({"display": "grid", "width": "200px", "height": "100px",
                                                "grid-template-columns": "1fr"},
                                               box(), box({"position": "absolute", "left": "10px", "bottom": "10px", "width": "20px", "height": "20px"}))))
    return out


WIDE = (1280, 760)


def reduced_cases():
    """Reduced trees of faults once found by random comparison, each in the
    group of the step it exercises."""
    blk = lambda style, *kids, **kw: box(dict({"display": "block"}, **style), *kids, **kw)
    flex, block, grid, absolute = [], [], [], []
    block.append(case("width_within_min_max", blk({}, blk({"width": "50px", "max-width": "30px", "height": "5px"}),
                                                   blk({"width": "10%", "min-width": "200px", "height": "5px"}),
                                                   box({"width": "50px", "max-width": "30px", "height": "5px"})), WIDE))
    # (One level below the root, which keeps every margin inside it.)
    block.append(case("margins_collapse_through_empty_box", blk({}, blk({}, blk({"margin-top": "5px"}),
                                                                        box({"margin-top": "1px", "height": "10px"}))),
                      WIDE))
    block.append(case("empty_flex_box_keeps_margins_apart", blk({}, blk({}, box({"margin-top": "5px"}),
                                                                        box({"margin-top": "1px", "height": "10px"}))),
                      WIDE))
    block.append(case("empty_boxes_collapse_in_a_run", blk({"border": "1px"}, blk({"height": "4px"}),
                                                           blk({"margin": "5px 0 8px"}), blk({"margin": "-2px 0 3px"}),
                                                           blk({"margin-top": "6px", "height": "10px"}),
                                                           blk({"margin-bottom": "7px"}, blk({"margin": "9px 0"}))), WIDE))
    block.append(case("absolute_static_position_after_sibling", blk({}, box({"height": "76px"}),
                                                                    box({"position": "absolute", "left": "28px", "width": "5px",
                                                                         "height": "5px"}),
                                                                    box({"height": "4px", "margin-top": "3px"})), WIDE))
    flex.append(case("relative_offsets", box({}, box({"left": "31px", "top": "7px", "width": "10px", "height": "10px"}),
                                             box({"right": "5px", "bottom": "10%", "width": "10px", "height": "10px"}),
                                             box({"left": "10%", "top": "10%", "right": "3px", "width": "10px"})), WIDE))
    flex.append(case("relative_offsets_in_block_and_grid",
                     blk({"width": "200px"}, blk({"left": "-4px", "top": "10%", "height": "10px"}),
                         box({"display": "grid", "grid-template-columns": "50px 50px", "top": "3px"},
                             box({"left": "10%", "bottom": "2px", "height": "8px"}), box())), WIDE))
    flex.append(case("grow_from_base_not_clamped_size", box({}, box({"width": "25px", "min-width": "43px", "flex-grow": "1"}),
                                                            box({"flex-grow": "2"})), WIDE))
    flex.append(case("min_content_row_uses_basis", box({"width": "103px", "flex-direction": "column", "align-items": "flex-start"},
                                                       box({}, box({"width": "200px", "flex-basis": "30px", "height": "5px"}),
                                                           box({"width": "200px", "height": "5px"}))), WIDE))
    flex.append(case("min_content_row_unshrinkable_basis", box({"width": "50px", "flex-direction": "column", "align-items": "center"},
                                                               box({}, box({"flex-shrink": "0", "flex-basis": "82px", "height": "5px"}))), WIDE))
    flex.append(case("min_content_wrap_row_nested_basis", box({"width": "50px", "flex-direction": "column", "align-items": "flex-start"},
                                                              box({"flex-wrap": "wrap"},
                                                                  box({"flex-basis": "82px"}, box({"width": "114px", "height": "5px"})))), WIDE))
    flex.append(case("column_wrap_max_height", box({"align-items": "flex-start"},
                                                   box({"flex-direction": "column", "flex-wrap": "wrap", "max-height": "94px"},
                                                       box({"height": "70px", "width": "10px"}), box({"height": "37px", "width": "10px"}))), WIDE))
    flex.append(case("column_wrap_percent_height_item", box({"align-items": "flex-start"},
                                                            box({"flex-direction": "column", "flex-wrap": "wrap"},
                                                                box({"height": "100%", "width": "10px"}, box({"height": "20px"})),
                                                                box({"height": "30px", "width": "10px"}))), WIDE))
    flex.append(case("percent_basis_indefinite_container", box({"flex-direction": "column", "align-items": "flex-start"},
                                                               box({}, box({"width": "71px", "flex-basis": "30%", "height": "10px"}),
                                                                   box({"width": "50px", "height": "10px"})),
                                                               box({}, box({"flex-basis": "30%", "height": "10px"}, measure=(3, 20, 10)),
                                                                   box({"width": "50px", "height": "10px"}))), WIDE))
    grid.append(case("definite_size_is_minimum_contribution", box({"display": "grid", "width": "74px", "grid-template-columns": "2fr 1fr"},
                                                                  box(), box({"width": "34px"})), WIDE))
    grid.append(case("auto_rows_under_max_height", box({"display": "grid", "max-height": "11px"},
                                                       box({"height": "21px"}), box({"padding-top": "5px"})), WIDE))
    grid.append(case("childless_grid_sizes_its_tracks", box({"align-items": "flex-start"},
                                                            box({"display": "grid", "grid-template-rows": "30px 1fr 30px",
                                                                 "grid-template-columns": "40px 25%"})), WIDE))
    grid.append(case("row_contribution_margin_once", box({"display": "grid", "width": "100px", "grid-template-columns": "60px"},
                                                         box({"margin": "0 10px"}, measure=(4, 20, 10))), WIDE))
    grid.append(case("spanning_items_of_one_span_share_tracks", box({"align-items": "flex-start"},
                                                                    box({"display": "grid"}, box({"grid-column": "2 / span 2"}),
                                                                        box({"min-width": "94px", "grid-column": "span 2"}))), WIDE))
    grid.append(case("spanning_rows_share_tracks", box({"display": "grid", "grid-template-columns": "min-content min-content"},
                                                       box({"grid-row": "span 2"}), box(),
                                                       box({"grid-row": "span 2", "display": "grid",
                                                            "grid-template-rows": "minmax(30px, auto) minmax(0, 1fr) minmax(0, 1fr)"})), WIDE))
    grid.append(case("absolute_static_position_by_container_alignment",
                     blk({}, box({}, box({"display": "grid", "flex-grow": "2", "justify-items": "end", "align-items": "center",
                                          "height": "40px"},
                                         box({"position": "absolute", "width": "10px", "height": "10px"})))), WIDE))
    flex.append(case("ratio_width_from_padding_and_border", box({},
                                                                box({"border": "1px", "aspect-ratio": "3 / 2"}),
                                                                box({"padding": "5px 5px 8px 5%", "aspect-ratio": "1 / 2"})), WIDE))
    absolute.append(case("one_auto_margin_without_room", box(sized(100, 50),
                                                             box({"position": "absolute", "left": "10px", "right": "10px", "width": "100px",
                                                                  "margin-left": "auto"}),
                                                             box({"position": "absolute", "left": "10px", "right": "10px", "width": "100px",
                                                                  "margin-right": "auto", "margin-left": "3px"}),
                                                             box({"position": "absolute", "top": "10px", "bottom": "10px", "height": "100px",
                                                                  "margin-top": "auto"})), WIDE))
    flex.append(case("ratio_width_from_floored_height", box({"align-items": "flex-start"},
                                                            box({"aspect-ratio": "1 / 1", "height": "8px", "padding-bottom": "10px"})), WIDE))
    # A height the ratio gives is a minimum the content may exceed; a width the
    # ratio gives never falls below the content's min-content width.
    two = lambda: [box({"height": "60px", "width": "10px"}), box({"width": "5px"})]
    flex.append(case("ratio_height_grows_with_content", box({},
                                                           box({"aspect-ratio": "2", "width": "10px"}, *two()),
                                                           box({"aspect-ratio": "2", "width": "10px", "max-height": "30px"}, *two()),
                                                           box({"aspect-ratio": "2", "width": "10px", "flex-direction": "column"},
                                                               box({"height": "60px", "width": "10px"}),
                                                               box({"width": "5px", "flex-grow": "1"})),
                                                           box({"aspect-ratio": "2", "display": "grid", "grid-template-rows": "60px"}),
                                                           box({"aspect-ratio": "2", "display": "block", "width": "10px"}, *two())), WIDE))
    flex.append(case("ratio_row_stretches_items_to_its_height", box({},
                                                                   box({"aspect-ratio": "2"},
                                                                       box({}, box({"width": "5px"}, measure=(6, 30, 16)))))))
    flex.append(case("ratio_width_keeps_min_content", box({"align-items": "flex-start"},
                                                         box({"aspect-ratio": "1", "height": "5px"}, measure=(3, 10, 10)),
                                                         box({"aspect-ratio": "1", "height": "5px", "max-width": "3px"}, measure=(3, 10, 10)),
                                                         box({"aspect-ratio": "1", "height": "5px", "overflow": "hidden"}, measure=(3, 10, 10)),
                                                         box({"aspect-ratio": "1", "height": "5px", "padding": "0 3px"},
                                                             box(sized(10, 2)), box(sized(10, 2))),
                                                         box({"aspect-ratio": "1 / 2", "height": "30px", "display": "grid",
                                                              "grid-template-columns": "2fr 40px minmax(20px, 1fr) 1fr"})), WIDE))
    # Rows measure an item at the width it will have: stretched to its
    # column, or its own within its limits.
    grid.append(case("rows_measure_items_at_their_final_width", box({"width": "300px", "display": "block"},
                                                                    box({"display": "grid"}, box({"aspect-ratio": "1"})),
                                                                    box({"display": "grid"},
                                                                        box({}, box({"padding": "5% 5px 5% 10px"}))),
                                                                    box({"display": "grid"},
                                                                        box({"width": "45px", "max-width": "0px"},
                                                                            box({}, measure=(6, 10, 10))))), WIDE))
    block.append(case("ratio_carries_height_limits_to_a_stretched_width", box({"display": "block"},
                                                                                 box({"max-height": "43px", "aspect-ratio": "1 / 2"}),
                                                                                 box({"width": "0px", "border": "1px", "aspect-ratio": "1 / 2",
                                                                                      "overflow": "hidden"})), WIDE))
    flex.append(case("ratio_ignores_an_indefinite_stretched_cross_size", box({"align-items": "center"},
                                                                            box({}, box({"margin": "4px 0 10px 4px"}),
                                                                                box({"aspect-ratio": "1 / 2"}))), WIDE))
    absolute.append(case("ratio_beats_the_vertical_insets", box({},
                                                               box({"width": "10%"},
                                                                   box({"flex-basis": "120px"},
                                                                       box({"position": "absolute", "left": "10%", "right": "0", "top": "5px",
                                                                            "bottom": "7px", "aspect-ratio": "1"})))), WIDE))
    absolute.append(case("static_position_below_collapsed_margins", box({},
                                                                        box({"display": "block"},
                                                                            box({"margin": "auto 0 10px 10px"}),
                                                                            box({"position": "absolute"}),
                                                                            box({"height": "5px", "margin-bottom": "7px"}),
                                                                            box({"position": "absolute", "width": "3px", "height": "3px"}))), WIDE))
    absolute.append(case("ratio_height_beats_the_insets", box(sized(100, 50),
                                                             box({"position": "absolute", "left": "10%", "right": "20%", "top": "0",
                                                                  "bottom": "7px", "width": "60px", "max-width": "5px",
                                                                  "aspect-ratio": "2"})), WIDE))
    # Items locked to a row that no longer fit beside each other add
    # implicit columns; auto-placed items then use them too.
    grid.append(case("row_locked_items_add_implicit_columns", box({"display": "grid", "grid-template-columns": "30px"},
                                                                  box(sized(10, 10, grid_row="2")), box(sized(20, 10, grid_row="2")),
                                                                  box(sized(5, 5, grid_row="2")), box(sized(7, 7)),
                                                                  box(sized(8, 8))), WIDE))
    # A height from the content is not definite for the item's children.
    grid.append(case("content_height_is_not_definite_for_percentages",
                     box({"align-items": "center", "display": "grid"},
                         box({}, box({"margin": "4px 0 10px 5%"}), box({"height": "100%"})),
                         box({"align-self": "end"}, box({"min-height": "100%", "max-height": "30px"}),
                             box({}, box({"width": "20px", "height": "80px"}))),
                         box({}, box({"height": "10%", "grid-template-rows": "minmax(20px, 1fr) 2fr", "display": "grid"}))), WIDE))
    # A minimum contribution never falls below padding and border, also
    # where the automatic minimum is zero.
    grid.append(case("minimum_contribution_keeps_padding", box({},
                                                               box({"grid-template-columns": "min-content 40px", "display": "grid"},
                                                                   box({"display": "grid"},
                                                                       box({"padding": "10px 8px 5px 0", "overflow": "hidden"}))),
                                                               box({"grid-template-columns": "min-content 1fr", "display": "grid"},
                                                                   box({"grid-column": "span 2", "padding": "0 6px", "border": "2px"}),
                                                                   box({"min-width": "3px", "padding": "0 5px"}))), WIDE))
    # An item of fixed height contributes its size to an automatic row,
    # whatever its minimum.
    grid.append(case("fixed_size_is_the_minimum_contribution", box({"display": "grid"},
                                                                   box({}, box({"height": "25%", "display": "grid"},
                                                                               box({"height": "30px", "overflow": "hidden"}), box())),
                                                                   box({"max-height": "10%", "display": "grid"},
                                                                       box({"height": "45px", "min-height": "0px"}), box())), WIDE))
    # A ratio item's column contribution follows the height its rows give it;
    # an explicit stretch beats the ratio.
    grid.append(case("ratio_items_size_columns_from_their_rows", box({},
                                                                     box({"grid-template-rows": "40px min-content", "display": "grid"},
                                                                         box({"aspect-ratio": "2"})),
                                                                     box({"height": "45px", "display": "grid"}, box({"aspect-ratio": "1 / 2"})),
                                                                     box({"grid-template-columns": "25% min-content auto", "display": "grid",
                                                                          "width": "400px"},
                                                                         box({"aspect-ratio": "2"}),
                                                                         box({"grid-row": "1", "grid-template-rows": "2fr 40px", "display": "grid"})),
                                                                     box({"justify-items": "stretch", "display": "grid", "width": "50px"},
                                                                         box({"height": "0px", "aspect-ratio": "1 / 2"}))), WIDE))
    # A spanning item's max-content size goes to the tracks whose growth
    # limit was infinite, not to one an item of its own already limits.
    grid.append(case("span_grows_only_infinitely_growable_tracks", box({},
                                                                       box({}, box({"display": "grid"},
                                                                                   box({"grid-column": "span 2"}, measure=(8, 10, 16)),
                                                                                   box()))), WIDE))
    # An automatic width takes the height's limits through the ratio; the
    # content's min-content width still floors it.
    grid.append(case("ratio_transfers_height_limits_to_the_width", box({},
                                                                       box({}, box({"grid-template-columns": "1fr minmax(20px, 1fr) 40px",
                                                                                    "display": "grid"},
                                                                                   box({"max-height": "25%", "aspect-ratio": "1 / 2"}))),
                                                                       box({}, box({"grid-template-columns": "2fr min-content 40px auto",
                                                                                    "display": "grid"},
                                                                                   box({"grid-column": "2"}),
                                                                                   box({"max-height": "0px", "aspect-ratio": "2"})))), WIDE))
    grid.append(case("ratio_transfers_height_limits_at_the_root", box({"max-height": "5px", "aspect-ratio": "3 / 2"}), WIDE))
    absolute.append(case("ratio_width_floored_by_content_not_transferred_limit",
                         box(sized(100, 33), box({"position": "absolute", "left": "5px", "bottom": "12px", "height": "50%",
                                                  "max-height": "50%", "padding": "3px", "aspect-ratio": "2"},
                                                 measure=(1, 30, 10))), WIDE))
    # The room between two insets never goes below zero; auto margins then
    # share the overflow, vertically even when centring.
    absolute.append(case("insets_leave_no_negative_room", box({},
                                                              box({"position": "absolute", "top": "10%", "bottom": "7px", "height": "80px",
                                                                   "margin": "auto 0 auto auto"}),
                                                              box({"position": "absolute", "top": "5px", "bottom": "20%",
                                                                   "margin": "auto 4px 4px 4px"}),
                                                              box({"position": "absolute", "top": "0", "bottom": "20%", "height": "120px",
                                                                   "margin": "auto auto auto 4px"})), WIDE))
    # Without horizontal insets the box shrinks to the room after its static
    # position.
    absolute.append(case("shrink_to_fit_after_the_static_position",
                         box({"flex-direction": "column"},
                             box({"padding": "2px 0 5% 10px"}, box({"width": "80px"}),
                                 box({"position": "absolute"}, measure=(5, 20, 16))),
                             box({"width": "120px", "padding": "5px 5% 10px 8px"},
                                 box({"position": "absolute"}, measure=(7, 20, 16)))), WIDE))
    # A ratio turns a height the insets stretch into a width the content
    # floors; a height from the ratio grows with the content.
    absolute.append(case("ratio_between_vertical_insets_and_content", box({},
                                                                          box({}, box({"position": "absolute", "top": "0", "bottom": "20%",
                                                                                       "aspect-ratio": "2"}, measure=(1, 20, 10))),
                                                                          box({}, box({"position": "absolute", "top": "10%", "bottom": "7px",
                                                                                       "aspect-ratio": "1"}, measure=(4, 30, 16))),
                                                                          box({}, box({"position": "absolute", "top": "10%", "bottom": "7px",
                                                                                       "min-width": "43px", "aspect-ratio": "1 / 2"})),
                                                                          box({}, box({"position": "absolute", "width": "20px",
                                                                                       "aspect-ratio": "1 / 2"}, measure=(8, 30, 16))),
                                                                          box({}, box({"position": "absolute", "width": "0px", "aspect-ratio": "1 / 2"},
                                                                                      box({"height": "10px"})))), WIDE))
    # A maximum height does not shrink rows sized to their content.
    grid.append(case("max_height_leaves_content_rows_alone", box({"align-items": "start"},
                                                                 box({"max-height": "20px", "grid-template-columns": "25%",
                                                                      "grid-template-rows": "minmax(30px, auto)", "display": "grid"},
                                                                     box({}, measure=(7, 30, 16))),
                                                                 box({"max-height": "0px", "display": "grid"},
                                                                     box({"min-height": "10px"}, box({"min-height": "94px"}))),
                                                                 box({"max-height": "10px", "grid-template-rows": "1fr 2fr",
                                                                      "display": "grid"},
                                                                     box({}, measure=(3, 30, 10)), box({"height": "5px"}))), WIDE))
    # A row item's minimum height is a minimum on its automatic width
    # through the ratio.
    flex.append(case("ratio_transfers_min_height_to_a_row_items_width", box({},
                                                                          box({"min-height": "30px", "aspect-ratio": "3 / 2"}),
                                                                          box({}, box({"min-height": "150px", "aspect-ratio": "3 / 2"}))), WIDE))
    # A fixed flex basis makes the flexed size definite for percentages,
    # also in a column of automatic height.
    flex.append(case("fixed_basis_is_definite_for_percentages", box({"align-items": "flex-start"},
                                                                    box({"flex-direction": "column-reverse"},
                                                                        box({"flex-basis": "80px"}, box({"height": "30%", "width": "5px"}))),
                                                                    box({"flex-direction": "column"},
                                                                        box({"flex-basis": "120px"}, box({"height": "100%", "width": "5px"}))),
                                                                    box({"flex-direction": "column"},
                                                                        box({"flex-basis": "40px"}, box({"top": "10%", "width": "5px",
                                                                                                         "height": "5px"})))), WIDE))
    # Wrapping lines hold no item to its base size in the container's
    # min-content width.
    flex.append(case("wrapping_min_content_ignores_the_basis", box({},
                                                                   box({"width": "0px"},
                                                                       box({"flex-wrap": "wrap-reverse"},
                                                                           box({"flex-shrink": "0", "flex-basis": "80px"}))),
                                                                   box({"max-width": "30px"},
                                                                       box({"flex-wrap": "wrap"},
                                                                           box({"flex-shrink": "0", "flex-basis": "45px", "height": "4px"})))), WIDE))
    # A block of zero height around a box that keeps its margins apart (a
    # flex container) is not empty: margins do not collapse through it.
    block.append(case("zero_height_block_around_a_flex_box_is_not_empty",
                      blk({},
                          blk({"overflow": "hidden"}, blk({}, box({"margin": "10px 0 4px -3px"}))),
                          blk({}, blk({}, box()), blk({"margin": "12px 0 0px"})),
                          box({}, blk({}, blk({}, box({"margin": "10px 0 10px auto"})))),
                          blk({"margin": "4px 0 5% 10px"}, box()),
                          box({"height": "3px"})), WIDE))
    block.append(case("zero_height_block_at_the_root", blk({}, blk({"margin": "5% 10px -3px 10px"}, box())), WIDE))
    block.append(case("zero_height_block_below_the_root",
                      blk({}, blk({}, blk({"margin": "5% 10px -3px 10px"}, box()))), WIDE))
    # A block held to zero height by its height or maximum height is not
    # empty while a box inside has padding or a height of its own; one whose
    # boxes are all empty lets its margins through.
    block.append(case("zero_height_block_around_a_tall_box_is_not_empty",
                      box({"align-items": "flex-start"},
                          blk({}, blk({"height": "0px", "margin": "5% 0 5% 10px"}, blk({"padding": "0 5px 8px 10px"}))),
                          blk({}, blk({"max-height": "0px", "margin": "6px 0 6px"}, blk({}, blk({"height": "4px"})))),
                          blk({}, blk({"height": "0px", "margin": "6px 0 6px"}, blk({}, blk({"width": "15px"}))))), WIDE))
    # A maximum height that cuts the content keeps the last child's bottom
    # margin inside.
    block.append(case("max_height_keeps_the_last_margin_inside",
                      blk({"padding": "8px 0 10px 10px"},
                          blk({"max-height": "60px"}, box({"min-height": "60px"}),
                              blk({}, box({"min-height": "10px"}), box({"margin": "auto 0 5% 5%"})))), WIDE))
    # An item that does not stretch is measured for its row at the width it
    # fits to, which its content's percentages resolve against.
    grid.append(case("rows_measure_fitted_items_at_their_width", box({},
                                                                     box({"justify-items": "center", "display": "grid"},
                                                                         box({}, box({"margin": "4px 10px 5% 5%"}))),
                                                                     box({"justify-items": "end", "display": "grid"},
                                                                         box({}, box({"margin": "5% 5% 0 auto"}, measure=(1, 10, 16)))),
                                                                     box({"justify-items": "start", "display": "grid", "width": "200px"},
                                                                         box({"padding": "0 10px"}, box({"padding": "5% 0", "width": "60px"})))), WIDE))
    # A maximum height caps a row item's content-based base size through
    # the ratio; its min-content width still floors the item.
    flex.append(case("ratio_max_height_caps_a_content_base_size", box({"align-items": "flex-start"},
                                                                      box({}, box({"max-height": "20px", "aspect-ratio": "1 / 2"},
                                                                                  measure=(8, 20, 10))),
                                                                      box({}, box({}, box({"max-height": "150px", "aspect-ratio": "1"},
                                                                                          measure=(8, 20, 16)))),
                                                                      box({"max-height": "30px", "aspect-ratio": "1 / 2", "flex-grow": "2",
                                                                           "min-width": "150px", "flex-basis": "120px"})), WIDE))
    # Sized again for a ratio item, the rows keep the container at the
    # height their first pass gave it.
    grid.append(case("second_row_pass_keeps_the_container_height", box({"display": "grid"},
                                                                       box({"display": "grid"}, box({"aspect-ratio": "3 / 2"}),
                                                                           box({"grid-column": "2"}))), WIDE))
    # A height from the grid's own ratio is the space its rows share; content
    # that needs more makes the grid taller.
    grid.append(case("ratio_height_is_the_space_for_the_rows", box({},
                                                                   box({"aspect-ratio": "2", "grid-template-rows": "1fr 1fr",
                                                                        "display": "grid"}, box({"min-height": "60px"})),
                                                                   box({}, box({"aspect-ratio": "3 / 2", "display": "grid",
                                                                                "grid-template-rows": "max-content minmax(0, 1fr) minmax(20px, 1fr)"})),
                                                                   box({"width": "100px", "aspect-ratio": "2", "display": "grid",
                                                                        "grid-template-rows": "1fr 3fr"},
                                                                       box({"height": "5px"}), box())), WIDE))
    # Percentages inside a box whose height its ratio gives resolve against
    # that height, not against what the content makes of the box.
    flex.append(case("percentages_resolve_against_the_ratio_height", box({"align-items": "center"},
                                                                         box({"aspect-ratio": "1 / 2"},
                                                                             box({"width": "120px", "top": "10%"})),
                                                                         box({"aspect-ratio": "2"},
                                                                             box({"max-height": "10%"}, measure=(3, 30, 16))),
                                                                         box({"margin": "0 4px auto 4px", "aspect-ratio": "1 / 2"},
                                                                             box({"height": "50%"}, measure=(5, 20, 10)))), WIDE))
    # In a column, a ratio item's base size is the height its fitted width
    # gives it.
    flex.append(case("column_ratio_item_base_from_its_fitted_width", box({"align-items": "flex-start"},
                                                                         box({"flex-direction": "column"},
                                                                             box({"aspect-ratio": "3 / 2"}, measure=(5, 30, 10))),
                                                                         box({"flex-direction": "column"},
                                                                             box({"aspect-ratio": "1 / 2", "align-self": "center"},
                                                                                 box({"width": "45px"})))), WIDE))
    flex.append(case("ratio_carries_the_padding_floor_into_a_row_base", box({},
                                                                            box({"padding": "8px 8px 10px 5px", "aspect-ratio": "3 / 2"},
                                                                                box())), WIDE))
    # In a wrapping column an item fits to its line, which may be wider than
    # the container.
    flex.append(case("wrapping_column_items_fit_their_line", box({"align-items": "flex-start"},
                                                                 box({"max-width": "20px", "flex-direction": "column", "flex-wrap": "wrap",
                                                                      "align-items": "flex-end"},
                                                                     box({"min-width": "150px"}),
                                                                     box({}, box({}, measure=(8, 20, 16))))), WIDE))
    # Negative margins never make a row's max-content width smaller than its
    # min-content width.
    flex.append(case("negative_margins_keep_max_content_above_min_content", box({},
                                                                                box({"flex-wrap": "wrap"},
                                                                                    box({"margin": "auto -3px -3px auto"}),
                                                                                    box({"min-width": "30px", "height": "4px"}))), WIDE))
    flex.append(case("unresolvable_percentage_height_keeps_the_ratio_height", box({},
                                                                                  box({}, box({"width": "10px", "height": "100%", "aspect-ratio": "1"},
                                                                                              measure=(8, 20, 16)))), WIDE))
    flex.append(case("max_height_bounds_the_content_of_a_ratio_box",
                     box({}, box({}, box({"display": "block"},
                                         box({"max-height": "20px", "aspect-ratio": "1 / 2"}, measure=(8, 30, 16))))), WIDE))
    # A row item's maximum height, carried through its ratio, caps its
    # content-based minimum width while its height is open; a height it is
    # given leaves it its min-content width.
    capped = lambda: box({"max-height": "10px", "aspect-ratio": "1 / 2"}, measure=(7, 30, 10))
    # A row item's ratio turns the height its container sets into the width
    # the item contributes to that container, whatever its minimum width.
    flex.append(case("ratio_item_contributes_the_width_of_a_set_height", box({},
                                                                             box({"height": "45px"}, box({"min-width": "10px", "aspect-ratio": "2"}))), WIDE))
    # A column item's ratio carries its maximum width into a bound on the
    # content its automatic minimum height keeps.
    flex.append(case("column_ratio_item_minimum_bounded_by_its_maximum_width", box({},
                                                                                  box({"flex-direction": "column"},
                                                                                      box({"max-width": "16px", "aspect-ratio": "3 / 2"}, measure=(8, 20, 16)),
                                                                                      box({"max-width": "16px", "aspect-ratio": "3 / 2"},
                                                                                          box({"width": "100px", "height": "128px"}))),
                                                                                  box({}, box({"flex-direction": "column"},
                                                                                              box({"max-width": "10%", "aspect-ratio": "3 / 2"}, measure=(8, 20, 16))))), WIDE))
    # A root whose ratio gives its width from a set height measures its
    # content for that width's floor as any box does.
    flex.append(case("root_with_ratio_measures_its_content", box({"height": "60px", "aspect-ratio": "3 / 2"},
                                                                  box({}, measure=(8, 20, 16))), WIDE))
    # Percentages inside a box whose set height cannot resolve take the
    # height its ratio gives.
    flex.append(case("percentages_inside_ratio_box_with_unresolvable_height", box({},
                                                                                  box({"height": "10%", "aspect-ratio": "1 / 2"},
                                                                                      box({"height": "100%", "flex-shrink": "0", "flex-basis": "120px"}))), WIDE))
    # A ratio item stretched to a definite line height contributes the width
    # that height gives it, also where its container was itself stretched.
    stretched_pair = lambda: box({}, box({}, box({"min-width": "0px", "aspect-ratio": "1"})),
                                 box({"margin": "4px 10px 10px 10px"}))
    # A wrapping column whose height its ratio gives breaks its lines at that height, and keeps them when stretched to the height they make.
    flex.append(case("column_wrap_breaks_lines_at_ratio_height", box({}, box({"aspect-ratio": "2", "flex-direction": "column-reverse", "flex-wrap": "wrap"}, box({"height": "120px"}), box())), WIDE))
    # A wrapping column whose height its ratio gives breaks its lines at that height, and keeps them when stretched to the height they make.
    flex.append(case("column_wrap_breaks_lines_at_ratio_height_under_margins", box({"align-items": "flex-start"}, box({"aspect-ratio": "2", "flex-direction": "column-reverse", "flex-wrap": "wrap"}, box({"margin": "10px 5% 4px 4px"}), box())), WIDE))
    # A wrapping column whose height its ratio gives breaks its lines at that height, and keeps them when stretched to the height they make.
    flex.append(case("column_wrap_stretched_past_ratio_height_breaks_afresh", unstyled(box({"padding": "2px 10px 10px 0"}, box({"max-width": "43px"}, unstyled(measure=(5, 30, 16)))), box({"width": "10%", "aspect-ratio": "1 / 2", "flex-direction": "column-reverse", "flex-wrap": "wrap"}, unstyled(measure=(7, 10, 16)), box({"padding": "2px 8px 8px 8px"}, measure=(4, 30, 10)))), WIDE))
    # A wrapping column flexed by its column parent to the height its lines
    # at its ratio's height make breaks them afresh at that height.
    flex.append(case("column_wrap_flexed_to_its_content_height_breaks_afresh",
                     box({"flex-direction": "column"},
                         box({"width": "5px", "aspect-ratio": "3 / 2", "flex-direction": "column", "flex-wrap": "wrap"},
                             box({"flex-basis": "80px"}), box())), (400, 300)))
    # A set height that cannot resolve is not automatic: the height a column
    # item's ratio gives caps its content-based minimum.
    unresolvable = lambda w: box({}, box({"flex-direction": "column"},
                                         box({"width": w, "height": "100%", "aspect-ratio": "3 / 2"}, measure=(5, 20, 16))))
    # A row item's ratio carries its minimum height into a base size its content gives.
    flex.append(case("ratio_carries_minimum_height_into_base_size", box({}, box({"min-height": "94px", "aspect-ratio": "2", "flex-grow": "2"}), box({"flex-grow": "1"})), WIDE))
    # A column item whose style sets its height shrinks to its content's own
    # height: the width the set height gives it is not settled first.
    set_height = lambda d, a, ratio, **m: box({"max-height": "20px", "flex-direction": d, "align-items": a},
                                              box({"height": "80px", "aspect-ratio": ratio}, **m))
    # In a row a ratio carries the minimum height into an item's content-based minimum width.
    flex.append(case("ratio_carries_minimum_height_into_automatic_minimum_width", box({}, box({}, box({"width": "10px"}, box({"width": "80px", "min-height": "20px", "aspect-ratio": "2"})))), WIDE))
    # A ratio item stretched to the height it gave itself in a line of no definite size keeps its ratio's height for percentages.
    flex.append(case("ratio_item_stretched_to_its_own_height_keeps_ratio_height_for_percentages", box({}, box({"aspect-ratio": "3 / 2"}, box({"top": "10%"}), box({"min-height": "60px"}))), WIDE))
    # The maximum height (floored by the minimum) caps a shrinking ratio
    # item's content-based minimum width also under a set width.
    set_width = lambda outer, **extra: box({}, box(outer, box(dict({"width": "30px"}, **extra, **{"aspect-ratio": "1 / 2"}),
                                                              measure=(5, 30, 10))))
    # A ratio item stretched to the height it gave itself in a line of no definite size keeps its ratio's height for percentages.
    flex.append(case("ratio_item_stretched_to_a_clamped_line_resolves_percentages_against_it", box({"max-height": "20px"}, box({"aspect-ratio": "1 / 2"}, box({"min-height": "100%", "padding": "0 0 5% 10px", "margin": "auto 10px 5% 0"}))), WIDE))
    # A wrapping row's max-content width is never below its min-content
    # width, which holds no item to its small basis.
    flex.append(case("wrapping_max_content_at_least_min_content", box({"align-items": "flex-start"},
                                                                      box({"flex-wrap": "wrap"},
                                                                          box({"min-width": "43px", "flex-basis": "5px"},
                                                                              box({"width": "60px", "height": "5px"}))),
                                                                      box({"flex-wrap": "wrap"},
                                                                          box({"flex-basis": "10px"}, measure=(3, 20, 10)),
                                                                          box({"flex-basis": "5px", "height": "4px"}))), WIDE))
    # A wrapping column's min-content width is its widest item's, not the sum
    # of its lines; fitted to a narrower space it shrinks to that width and
    # its lines overflow.
    flex.append(case("wrapping_column_min_content_is_its_widest_item", box({"flex-direction": "column", "align-items": "flex-start"},
                                                                           box({"width": "0px"},
                                                                               box({"flex-direction": "column", "flex-wrap": "wrap", "height": "40px",
                                                                                    "padding": "0 3px", "column-gap": "7px"},
                                                                                   box({"width": "30px", "height": "20px", "margin": "0 5px"}),
                                                                                   box({"width": "40px", "height": "20px"}),
                                                                                   box({"width": "20px", "height": "20px"}))),
                                                                           box({"width": "50px"},
                                                                               box({"flex-direction": "column", "flex-wrap": "wrap", "height": "20px"},
                                                                                   box({"width": "30px", "height": "20px"}),
                                                                                   box({"width": "40px", "height": "20px"}))),
                                                                           box({"width": "45px", "flex-direction": "column", "flex-wrap": "wrap"},
                                                                               box({"max-height": "5px", "flex-direction": "column-reverse",
                                                                                    "flex-wrap": "wrap"},
                                                                                   box({}, measure=(7, 20, 10)), box({"border": "3px"})))), WIDE))
    # A wrapping column that is a column's item breaks its lines at its
    # maximum height also while its content height is found, and is as tall
    # as its longest line, within its minimum.
    flex.append(case("wrapping_column_item_as_tall_as_its_longest_line",
                     box({"flex-direction": "column"},
                         *(box(dict({"max-height": "94px", "flex-direction": "column", "flex-wrap": "wrap"}, **extra),
                               box({"height": "80px"}), box({}, measure=(1, 20, 16)))
                           for extra in ({}, {"min-height": "90px"}, {"padding": "2px 0 10px", "flex-wrap": "wrap-reverse"}))),
                     (400, 300)))
    # A percentage maximum height does not resolve while such a column's
    # content height is found: its items make one line (96 px), and the
    # column holds it to the 94 px its 50 % gives, where it breaks them
    # afresh; a maximum in pixels breaks them at once (80 px high).
    flex.append(case("wrapping_column_item_percentage_maximum_waits",
                     box({"width": "400px", "display": "block"},
                         *(box({"flex-direction": "column", "height": "188px"},
                               box({"max-height": mh, "flex-direction": "column", "flex-wrap": "wrap"},
                                   box({"height": "80px"}), box({}, measure=(1, 20, 16))))
                           for mh in ("50%", "94px"))),
                     (400, 300)))
    # A row's wrapping column of automatic height finds its width from the
    # lines it breaks at its maximum, its percentages of height indefinite;
    # stretched, it breaks them afresh (its first item is then 10 px high).
    flex.append(case("row_wrapping_column_width_from_indefinite_percentages",
                     box({"display": "block"},
                         *(box(outer, box({"max-height": "43px", "flex-direction": "column", "flex-wrap": "wrap",
                                           "gap": "0px 3px"},
                                          box({"min-height": "100%", "width": "5px"}),
                                          box({"flex-basis": "10px", "width": "7px"})))
                           for outer in ({}, {"align-items": "flex-start"}))),
                     (400, 300)))
    # A column's wrapping item of set height breaks its lines at that height
    # also while its content height is found: its automatic minimum is the
    # longest line where that is shorter (77 px, not 80).
    flex.append(case("wrapping_column_item_minimum_from_lines_at_its_height",
                     box({}, box({"flex-direction": "column"},
                                 box({"height": "80px", "flex-basis": "0px", "flex-direction": "column",
                                      "flex-wrap": "wrap"},
                                     box({"min-width": "150px", "margin": "4px auto 0 4px"}),
                                     box({"min-width": "25%", "aspect-ratio": "1 / 2"})))),
                     (400, 300)))
    # A column item's flexed height is definite for its content only where
    # its basis is (or, under an automatic basis, its height): a percentage
    # basis of an indefinite column leaves percentages inside it indefinite,
    # whatever height it sets.
    flex.append(case("percent_basis_of_indefinite_column_leaves_content_percentages_indefinite",
                     box({"display": "block"},
                         box({"flex-direction": "column"},
                             box({"height": "40px", "flex-basis": "10%"},
                                 box({"height": "50%", "width": "10px"}, box({"height": "5px", "width": "5px"}))),
                             box({"height": "40px", "min-height": "50px", "flex-basis": "10%"},
                                 box({"height": "50%", "width": "10px"}, box({"height": "5px", "width": "5px"})),
                                 box({"height": "30px", "width": "10px", "top": "10%"})),
                             box({"height": "40px"}, box({"height": "50%", "width": "10px"})))),
                     (400, 300)))
    # Shared main-axis space goes in 1/64 px steps from the line's physical
    # start: the first space cut to the step below, later items moved by their
    # share counted from the first and rounded (17 px around three empty
    # reversed items: 181, 363, 362 and 182 sixty-fourths).
    def shared(direction, mode, size, *items):
        axis, other = ("width", "height") if direction.startswith("row") else ("height", "width")
        return box({axis: f"{size}px", "flex-direction": direction, "justify-content": mode},
                   *(box({axis: f"{w}px", other: "1px", "flex-shrink": "0"}) for w in items))
    flex.append(case("justify_content_shares_in_steps_from_the_physical_start",
                     box({"display": "block"},
                         shared("row", "space-around", 25, 0, 10, 4),
                         shared("row-reverse", "space-around", 17, 0, 0, 0),
                         shared("row-reverse", "center", 25, 0, 10, 4),
                         shared("row", "space-between", 26, 0, 0, 0, 5),
                         shared("column", "space-evenly", 23, 0, 3, 0),
                         shared("column-reverse", "space-around", 29, 5, 0, 7, 0, 0)),
                     (400, 300)))
    # A wrapping column's min-content width takes the width a ratio item's
    # set height gives it, not that of the height it is flexed to; its line
    # stretches to it.
    flex.append(case("wrapping_column_min_content_takes_ratio_of_set_height",
                     box({"max-width": "10px"},
                         box({"flex-direction": "column", "flex-wrap": "wrap-reverse"},
                             box({"height": "80px", "aspect-ratio": "1 / 2", "flex-basis": "30px"}))),
                     (400, 300)))
    # An absolutely positioned ratio box of set width keeps its content's
    # min-content width as a floor, which for a box without content is its
    # padding: nothing its padding makes of the height through the ratio.
    absolute.append(case("ratio_box_of_set_width_floored_only_by_its_content",
                         box({}, box({}, box({"position": "absolute", "width": "0px", "height": "120px",
                                               "padding": "3px", "aspect-ratio": "2"}),
                                     box({"position": "absolute", "width": "10px", "height": "30%", "padding": "6px",
                                          "aspect-ratio": "2"}),
                                     box({"position": "absolute", "width": "10px", "height": "40px", "padding": "6px",
                                          "aspect-ratio": "2"}, measure=(2, 30, 10)))),
                         (400, 300)))
    # A ratio box stretched between top and bottom keeps its content's
    # min-content width past the maximum its maximum height carries over.
    absolute.append(case("ratio_box_between_insets_floored_past_its_carried_maximum",
                         box({}, box({}, box({"position": "absolute", "top": "5px", "bottom": "7px",
                                               "max-height": "20px", "aspect-ratio": "1"}, measure=(8, 30, 10)),
                                     box({"position": "absolute", "top": "5px", "bottom": "20%", "max-height": "0px",
                                          "aspect-ratio": "1 / 2"}, measure=(3, 30, 10)))),
                         (400, 300)))
    # A column's ratio item sized from its content under a percentage basis
    # that cannot resolve takes its height from the width it fits to without
    # the height it sets, within its width's limits.
    flex.append(case("column_ratio_item_of_unresolvable_basis_fits_without_its_height",
                     box({"display": "block"},
                         box({"flex-direction": "column-reverse"},
                             box({"height": "20px", "aspect-ratio": "2", "flex-basis": "30%", "align-self": "center"})),
                         *(box({"flex-direction": "column", "align-items": "flex-start", "width": "50px"},
                               box(dict({"height": "100px", "aspect-ratio": "1 / 2", "flex-basis": "30%"}, **extra),
                                   **({"measure": (2, 10, 16)} if words else {})))
                           for extra, words in (({}, False), ({}, True), ({"max-width": "0px"}, True)))),
                     (400, 300)))
    # A growing row item's min-content contribution is capped by the maximum
    # width its maximum height carries over through its ratio (negative
    # margins then leave the row narrower than the item's content).
    flex.append(case("growing_ratio_item_min_content_capped_by_its_carried_maximum",
                     box({}, box({}, box({"max-height": "10px", "aspect-ratio": "1", "flex-grow": "2"},
                                         box({"padding": "5px 2px 10px 5px", "margin": "4px -3px -3px 10px"})),
                                 box({"margin": "auto 0 -3px -3px"}))),
                     (400, 300)))
    # Edges are rounded from the nearest 1/64 px step, so that the float
    # error of a reversed line's positions never moves them across half a
    # pixel, nor does a half step left by centring.
    flex.append(case("edges_round_from_their_nearest_step", {"style": {"width": "5px", "flex-direction": "row-reverse", "justify-content": "space-evenly"}, "children": [{"style": {"grid-template-columns": "2fr 1fr 1fr", "display": "grid"}, "children": [{"style": {}, "measure": {"count": 3, "w": 20, "h": 10}}, {"style": {"padding": "0 5% 8px 5px", "border": "1px", "margin": "-3px 10px 5% 5%", "grid-column": "1 / 3"}}]}, {"style": {}, "children": [{"style": {"min-width": "50%", "margin": "4px 0 10px -3px"}}, {"style": {"min-width": "30px"}}]}]}, (400, 300)))
    absolute.append(case("edges_round_from_their_nearest_step", {"style": {"height": "20px", "margin": "-3px 5% auto -3px", "flex-direction": "column-reverse", "justify-content": "center"}, "children": [{"style": {"width": "10px", "display": "grid"}, "children": [{"style": {"margin": "auto 5% 5% 0", "display": "grid"}, "children": [{"style": {"padding": "0 0 8px 5px", "border": "1px", "margin": "5% 0 auto 0"}, "measure": {"count": 3, "w": 10, "h": 10}}]}, {"style": {"margin": "0 10px 5% 4px"}}]}, {"style": {"margin": "-3px 5% 5% -3px"}}]}, (400, 300)))
    # Automatic margins centre an absolutely positioned box in whole 1/64 px
    # steps.
    absolute.append(case("auto_margins_centre_in_steps", {"style": {"grid-template-columns": "max-content 2fr max-content 25%", "display": "grid"}, "children": [{"style": {"margin": "5% 5% auto 5%", "grid-template-columns": "min-content 1fr 1fr", "gap": "10px 4px", "display": "grid"}, "children": [{"style": {"padding": "5px 2px 10px 8px", "margin": "4px 10px 5% 4px", "gap": "4px 4px", "display": "grid"}, "children": [{"style": {"width": "45px"}}, {"style": {"grid-column": "1 / 3"}}, {"style": {"margin": "4px 0 5% 4px"}}]}, {"style": {"position": "absolute", "top": "0", "bottom": "0", "height": "20px", "margin": "auto auto auto 0"}}]}]}, (400, 300)))
    # Free space is shared from the last item of a line back, each item
    # taking its share of what is left in 1/64 px steps, rounded to the
    # nearest (a half away from zero), growing or shrinking, reversed or not.
    def flexed(width, direction, factor, *items):
        return box({"width": width, "flex-direction": direction},
                   *(box({factor: str(f), "flex-basis": b, "height": "1px", "min-width": "0"}) for f, b in items))
    flex.append(case("free_space_shared_from_the_last_item_back",
                     box({"display": "block"},
                         flexed("83.546875px", "row", "flex-grow", (0.5, "20px"), (3, "20px"), (1, "3px"), (0.5, "0px")),
                         flexed("58.34375px", "row", "flex-grow", (1, "20px"), (0.5, "3px"), (2, "0px"), (2, "0px")),
                         flexed("11.9375px", "row", "flex-shrink", (1, "10px"), (0.5, "3px"), (2, "10px")),
                         flexed("23.1875px", "row", "flex-shrink", (2, "5px"), (2, "3px"), (0.5, "20px"), (0.5, "5px")),
                         flexed("109.28125px", "row-reverse", "flex-shrink", (3, "45px"), (3, "45px"), (1, "20px"))),
                     (400, 300)))
    # Wrapped lines share the space align-content gives them in 1/64 px
    # steps from the physical start: stretched lines up to each take their
    # share of the whole rounded to the nearest step; spread lines start at
    # the step below the first space and move by their share counted from
    # the first line, rounded to the nearest step.
    def lines(height, mode, wrap, *heights):
        stretch = mode == "stretch"
        return box({"width": "100px", "height": f"{height}px", "flex-wrap": wrap, "align-content": mode,
                    "align-items": "stretch" if stretch else "flex-start"},
                   *(box({"width": "100px", ("min-height" if stretch else "height"): f"{h}px"}) for h in heights))
    flex.append(case("align_content_shares_in_steps_from_the_physical_start",
                     box({"display": "block"},
                         lines(9.46875, "stretch", "wrap", 3, 0, 5),
                         lines(62.96875, "stretch", "wrap-reverse", 5, 5, 3, 5),
                         lines(20.8125, "space-around", "wrap", 3, 10, 0),
                         lines(23.609375, "space-around", "wrap-reverse", 10, 5, 3, 0),
                         lines(65.84375, "space-evenly", "wrap", 10, 5, 0, 5),
                         lines(44.984375, "space-between", "wrap", 10, 10, 10),
                         lines(17.984375, "space-between", "wrap", 5, 3, 5)),
                     (400, 300)))
    # Automatic margins along a line take its free space in 1/64 px steps
    # from the physical start: the margins up to each take their share of the
    # whole, rounded to the nearest step.
    def auto_margins(width, direction, *items):
        return box({"width": width, "flex-direction": direction},
                   *(box({"width": f"{w}px", "height": "1px", "margin-left": "auto" if a else "0",
                          "margin-right": "auto" if b else "0"}) for w, a, b in items))
    flex.append(case("auto_margins_share_in_steps_from_the_physical_start",
                     box({"display": "block"},
                         auto_margins("34.984375px", "row", (3, True, False), (5, True, False)),
                         auto_margins("29.359375px", "row", (5, True, True), (0, False, False), (5, True, True)),
                         auto_margins("15.828125px", "row", (5, True, True), (10, True, True), (0, False, True)),
                         auto_margins("15.828125px", "row-reverse", (0, True, False), (10, True, True), (5, True, True))),
                     (400, 300)))
    # A row item's max-content contribution is capped by the maximum width its
    # ratio carries over from its maximum height before its base size holds
    # it: under a larger basis it asks for the cap, unless it cannot shrink.
    flex.append(case("ratio_item_max_content_capped_before_its_basis_holds_it",
                     box({"display": "block"},
                         *(box({}, box({}, box(dict({"max-height": mh, "aspect-ratio": ratio, "flex-basis": basis},
                                                    **extra),
                                               *([box({}, measure=(1, 20, 16))] if words else []))))
                           for mh, ratio, basis, extra, words in (
                               ("10px", "3 / 2", "45px", {}, True),
                               ("10px", "1 / 2", "10px", {}, False),
                               ("5px", "3 / 2", "45px", {"flex-shrink": "0"}, False)))),
                     (400, 300)))
    # Lines of text inside a box its maximum height holds to zero keep its
    # top and bottom margins apart: they do not collapse through it.
    block.append(case("text_inside_a_box_held_to_zero_height_keeps_its_margins_apart",
                      box({"display": "block"}, box({"display": "block"},
                          box({"display": "block"},
                              box({"max-height": "0px", "margin": "-3px auto 4px 5%", "display": "block"},
                                  box({"display": "block"}, measure=(8, 20, 16)))))),
                      (400, 300)))
    # A wrapping column of automatic height breaks its lines only at its
    # maximum height, even where negative margins make the content shorter
    # than the items before them.
    flex.append(case("wrapping_column_breaks_only_at_its_maximum", box({"align-items": "flex-start"},
                                                                       box({"flex-direction": "column", "flex-wrap": "wrap"},
                                                                           box({"flex-basis": "10px", "width": "5px"}), box({"width": "4px"}),
                                                                           box({"margin": "-3px 10px 0 -3px"})),
                                                                       box({"flex-direction": "column", "flex-wrap": "wrap", "max-height": "12px"},
                                                                           box({"flex-basis": "10px", "width": "5px"}), box({"height": "4px", "width": "4px"}),
                                                                           box({"margin": "-3px 10px 0 -3px"}))), WIDE))
    # A single-line column whose width comes from its items takes a ratio
    # item's content width: the height the ratio would turn into a width is
    # not known yet.
    flex.append(case("column_width_takes_a_ratio_item_content_width", box({"align-items": "flex-start"},
                                                                          box({"flex-direction": "column"},
                                                                              box({"aspect-ratio": "1 / 2", "flex-basis": "80px"})),
                                                                          box({"flex-direction": "column"},
                                                                              box({"aspect-ratio": "1"}, box({"height": "120px"}))),
                                                                          box({"width": "30px"},
                                                                              box({"flex-direction": "column-reverse"},
                                                                                  box({"aspect-ratio": "3 / 2"}, measure=(4, 30, 16))))), WIDE))
    # A row item's minimum height is no definite height for its content: an
    # empty ratio child contributes no width through it.
    flex.append(case("row_item_minimum_height_gives_a_ratio_child_no_width", box({},
                                                                                 box({}, box({"min-height": "30px"}, box({"aspect-ratio": "3 / 2"}))),
                                                                                 box({"max-height": "94px"},
                                                                                     box({"aspect-ratio": "1"}, box({"min-height": "94px"})))), WIDE))
    # An absolutely positioned box with a ratio keeps its content's
    # min-content width even with both sizes set.
    absolute.append(case("ratio_box_with_both_sizes_keeps_its_min_content_width",
                         box({}, box({"position": "absolute", "width": "10px", "height": "5px", "aspect-ratio": "1"},
                                     box({"width": "20px"})),
                             box({"position": "absolute", "left": "40px", "width": "10px", "height": "5px", "aspect-ratio": "1",
                                  "overflow": "hidden"}, box({"width": "20px"}))), WIDE))
    # A minimum width of its own overrides the one a ratio carries over from
    # the minimum height.
    flex.append(case("own_minimum_width_overrides_the_transferred_one", box({},
                                                                            box({"max-width": "30px"},
                                                                                box({"min-width": "100%", "min-height": "43px", "aspect-ratio": "3 / 2"}))), WIDE))
    # A percentage height that cannot resolve is not an automatic height: a
    # ratio box with a set width keeps the ratio's height over its content.
    block.append(case("unresolvable_percentage_height_keeps_the_ratio_height",
                      box({"display": "block"},
                          box({"width": "10px", "height": "100%", "aspect-ratio": "1"}, measure=(8, 20, 16)),
                          box({"width": "10px", "height": "100%", "aspect-ratio": "1", "display": "block"},
                              box({"height": "40px"}))), WIDE))
    # A row item's content-based minimum keeps what its ratio makes of a
    # definite height even under a set width, and the padding floor its
    # ratio carries over.
    flex.append(case("ratio_item_with_a_set_width_keeps_it_over_a_definite_height", box({},
                                                                                        box({"width": "30px", "padding": "2px 8px 8px 10px", "flex-direction": "column-reverse"},
                                                                                            box({"padding": "2px 10px 5px 2px"}, box({"width": "10px", "height": "60px", "aspect-ratio": "2"}))),
                                                                                        box({}, box({"max-width": "10px", "padding": "2px 8px 0 5%"},
                                                                                                    box({"width": "5px", "height": "30px", "aspect-ratio": "3 / 2"})))), WIDE))
    # The maximum height bounds the content a ratio box's automatic minimum
    # height would keep.
    block.append(case("max_height_bounds_the_content_of_a_ratio_box",
                      box({"display": "block"},
                          box({"max-height": "5px", "aspect-ratio": "1"}, measure=(5, 10, 16)),
                          box({"width": "10px", "max-height": "5px", "aspect-ratio": "1"}, measure=(5, 10, 16))), WIDE))
    flex.append(case("ratio_carries_the_padding_floor_into_a_row_minimum", box({"width": "20px"}, box({}, box({"border": "3px"})),
                                                                               box({"padding": "8px 8px 2px 0", "aspect-ratio": "3 / 2"}, box())), WIDE))
    # A block box whose height comes from a ratio neither lets its last
    # margins through nor counts them in the content that makes it taller.
    block.append(case("ratio_box_drops_its_last_margins",
                      box({"display": "block"},
                          box({"width": "20px", "aspect-ratio": "2", "display": "block"},
                              box({"height": "10px"}), box({"margin": "0px 0 3px"})),
                          box({"width": "20px", "aspect-ratio": "2", "display": "block"},
                              box({"height": "20px", "margin-bottom": "3px"})),
                          box({"width": "20px", "aspect-ratio": "2", "display": "block"},
                              box({"height": "8px", "margin-bottom": "3px"})),
                          box({"width": "20px", "aspect-ratio": "2", "display": "block", "padding-bottom": "1px"},
                              box({"height": "10px"}), box({"margin": "0px 0 3px"}))), WIDE))
    flex.append(case("row_ratio_minimum_capped_by_maximum_height_while_height_is_open",
                     box({"display": "block"}, box({}, box({}, box({}, capped()))),
                         box({}, box({}, box({"align-items": "flex-start"}, capped()))),
                         box({}, box({"height": "120px", "max-height": "5px", "aspect-ratio": "3 / 2"}, measure=(4, 20, 10))),
                         box({}, box({"width": "20px", "border": "3px"},
                                     box({"max-height": "0px", "padding": "8px 0 0 0", "margin": "auto -3px 0 4px", "aspect-ratio": "2"},
                                         measure=(4, 20, 10))))), WIDE))
    # Items take their shares of the free space one after another in 1/64 px
    # steps, which decides how their edges round.
    flex.append(case("flexed_shares_come_in_layout_steps", box({"flex-direction": "column-reverse"},
                                                               box({"max-width": "43px", "align-self": "center"},
                                                                   box({}, measure=(7, 20, 10)), box({"width": "25%"}))), (400, 300)))
    # A column item's ratio turns the height flexing gives it into its width
    # with no floor from its content, and its automatic minimum height is
    # what the ratio makes of the width it fits to.
    flex.append(case("column_ratio_item_width_follows_its_flexed_height",
                     box({"display": "block"},
                         box({"height": "5px", "flex-direction": "column", "align-items": "center"},
                             box({"min-height": "0px", "aspect-ratio": "3 / 2"}, measure=(6, 20, 10))),
                         box({"flex-direction": "column", "align-items": "flex-end"},
                             box({"aspect-ratio": "2", "flex-basis": "10px"}, box({"width": "120px"})))), WIDE))
    # Padding and border floor a maximum height before the ratio carries it
    # into a maximum width.
    block.append(case("max_height_below_padding_carries_the_floor", box({"max-height": "0px", "border": "3px", "aspect-ratio": "2"}), WIDE))
    # A height an item would stretch to in a line that is itself stretched
    # is not definite while the item's base size is found: an empty ratio
    # child of the item gives it no width.
    flex.append(case("stretched_line_height_is_no_definite_height_for_a_base_size",
                     box({"align-items": "flex-start"},
                         box({}, box({}, box({"aspect-ratio": "1 / 2"})), box({}, box({}, measure=(3, 30, 16))))), WIDE))
    # A wrapping column whose width comes from its items takes a ratio item's
    # content width, while its lines keep the width the item is laid out at.
    flex.append(case("wrapping_column_takes_a_ratio_items_content_width", box({},
                                                                              box({"flex-direction": "column", "flex-wrap": "wrap-reverse"},
                                                                                  box({"aspect-ratio": "3 / 2", "flex-basis": "30px"})),
                                                                              box({"flex-direction": "column-reverse", "flex-wrap": "wrap"},
                                                                                  box({"aspect-ratio": "2"}, box({}, measure=(1, 30, 16)))),
                                                                              box({"height": "80px", "flex-direction": "column", "flex-wrap": "wrap"},
                                                                                  box({"aspect-ratio": "1", "flex-grow": "1"}))), (400, 300)))
    # So does its min-content width.
    flex.append(case("wrapping_column_min_content_takes_a_ratio_items_content_width", box({"align-items": "flex-start"},
                                                                                          box({"width": "0px"},
                                                                                              box({"flex-direction": "column", "flex-wrap": "wrap"},
                                                                                                  box({"aspect-ratio": "3 / 2", "flex-basis": "30px"}),
                                                                                                  box({"width": "10px", "height": "5px"}))),
                                                                                          box({"width": "0px"},
                                                                                              box({"flex-direction": "column", "flex-wrap": "wrap"},
                                                                                                  box({"aspect-ratio": "2"}, measure=(3, 20, 10))))), (400, 300)))
    # A wrapping column flexed to a height below what its lines need breaks
    # them at that height.
    flex.append(case("wrapping_column_breaks_at_a_flexed_height_below_its_content", box({"flex-direction": "column", "flex-wrap": "wrap"},
                                                                                        box({"flex-direction": "column", "flex-wrap": "wrap-reverse"},
                                                                                            box(), box({"padding": "5% 5% 5px 0"}))), (400, 300)))
    # The minimum height a ratio carries into a row item's width floors what
    # the item asks of its container, whatever its own minimum width.
    flex.append(case("ratio_carries_the_minimum_height_into_contributions",
                     box({"display": "block"},
                         box({}, box({}, box({}, box({"min-width": "94px", "min-height": "94px", "aspect-ratio": "3 / 2"})))),
                         box({}, box({}, box({}, box({"min-width": "10px", "min-height": "94px", "aspect-ratio": "3 / 2"}))))), WIDE))
    flex.append(case("ratio_item_contributes_the_width_of_a_definite_stretched_height",
                     box({"display": "block"}, box({}, stretched_pair()),
                         box({"align-items": "flex-start"}, stretched_pair())), WIDE))
    # Centred lines start at the 1/64 px step below half the free space.
    flex.append(case("centred_lines_start_at_a_layout_step", box({"flex-direction": "column", "flex-wrap": "wrap", "align-content": "center"},
                                                                 box({"margin": "10px 4px 0 -3px", "aspect-ratio": "3 / 2",
                                                                      "justify-content": "center"},
                                                                     box({"padding": "5% 0 2px 2px"}))), (400, 300)))
    # A line whose height a column flexed without a definite height of its
    # own is no definite size: a ratio item stretched to the height it gave
    # itself keeps its ratio's height for percentages.
    flex.append(case("ratio_item_in_a_flexed_line_of_no_definite_height_keeps_its_ratio_height_for_percentages",
                     box({"flex-direction": "column", "align-items": "flex-start"},
                         box({"width": "10px"}, box({"aspect-ratio": "1 / 2", "flex-direction": "column-reverse"},
                                                    box({"min-height": "0px"}, measure=(4, 10, 16)), box({"height": "10%"})))), WIDE))
    # A percentage width that cannot resolve while the column's width is
    # found leaves a ratio item asking for its content's width.
    flex.append(case("column_ratio_item_with_an_open_percentage_width_asks_for_its_content", box({},
                                                                                                 box({"flex-direction": "column"},
                                                                                                     box({"width": "30%", "aspect-ratio": "3 / 2",
                                                                                                          "flex-basis": "80px"})),
                                                                                                 box({"max-width": "43px"},
                                                                                                     box({},
                                                                                                         box({"flex-direction": "column"},
                                                                                                             box({"width": "10%", "aspect-ratio": "3 / 2"},
                                                                                                                 measure=(6, 20, 16)))))), (400, 300)))
    # Padding and border floor the maximum width a column item's ratio
    # carries into a bound on its automatic minimum height.
    flex.append(case("column_ratio_item_maximum_width_floored_by_padding", box({"height": "45px", "flex-direction": "column-reverse"},
                                                                               box({"margin": "5% 10px 0 10px"}),
                                                                               box({"max-width": "0px", "padding": "0 5% 0 5%",
                                                                                    "aspect-ratio": "3 / 2"})), (400, 300)))
    # A column's width comes from what its items ask for before their heights
    # are known: a row item with a maximum height holds no ratio child to it.
    flex.append(case("column_width_takes_contributions_made_without_the_items_heights",
                     box({"display": "block"},
                         box({"height": "60px"}, box({"flex-direction": "column"},
                                                     box({"max-height": "10px"}, box({"aspect-ratio": "1 / 2"}, measure=(6, 30, 10)))))), WIDE))
    # A ratio box with a set width stretched between its top and bottom keeps
    # its content's min-content width, unless insets hold its width as well;
    # an empty one keeps only its padding.
    absolute.append(case("ratio_box_stretched_between_top_and_bottom_keeps_its_min_content_width",
                         box({"width": "100px", "height": "50px"},
                             box({"position": "absolute", "top": "5px", "bottom": "7px", "width": "0px", "aspect-ratio": "2"},
                                 measure=(1, 10, 10)),
                             box({"position": "absolute", "left": "20px", "top": "0", "bottom": "0", "width": "5px",
                                  "aspect-ratio": "1"}, box({"width": "20px"})),
                             box({"position": "absolute", "left": "50px", "right": "7px", "top": "0", "bottom": "0",
                                  "width": "5px", "aspect-ratio": "1"}, measure=(2, 10, 10)),
                             box({"position": "absolute", "left": "70px", "right": "20%", "top": "5px", "bottom": "7px",
                                  "width": "0px", "padding": "3px", "aspect-ratio": "2"})), WIDE))
    # Between insets that leave no room, negative margins still widen an
    # automatic size: the room is floored at zero before the margins go.
    absolute.append(case("negative_margins_widen_a_box_between_insets_leaving_no_room",
                         box({"align-items": "flex-start"},
                             box({"width": "0px", "height": "0px"},
                                 box({"position": "absolute", "top": "10%", "bottom": "7px", "margin": "-3px -3px auto auto"}),
                                 box({"position": "absolute", "left": "5px", "right": "20%", "margin": "-3px -3px 0 -3px"}),
                                 box({"position": "absolute", "top": "5px", "bottom": "0", "margin": "-3px 4px -3px 4px"}))), WIDE))
    # A ratio item stretched to the wrapping line it makes alone keeps its
    # ratio's height for percentages, even in a container of definite height.
    flex.append(case("ratio_item_in_a_wrapping_line_keeps_its_ratio_height_for_percentages", box({},
                                                                                                 box({"width": "20px", "flex-wrap": "wrap"},
                                                                                                     box({"aspect-ratio": "2", "flex-wrap": "wrap"},
                                                                                                         box({"min-height": "50%"}), box({}, measure=(3, 20, 10)))),
                                                                                                 box({"max-width": "0px", "flex-wrap": "wrap"},
                                                                                                     box({"aspect-ratio": "2", "flex-direction": "column"},
                                                                                                         box({"min-height": "50%"}), box({}, measure=(3, 20, 10))))), (400, 300)))
    flex.append(case("column_ratio_item_with_an_unresolvable_height_keeps_the_ratio_height_as_its_minimum",
                     box({"align-items": "flex-start"}, unresolvable("0px"), unresolvable("30px")), WIDE))
    # Sizes a ratio carries over inside flex lines are cut to 1/64 px steps:
    # a column item's height from its fitted width, and the width back from
    # that height, which decides where its own lines break.
    flex.append(case("ratio_sizes_in_flex_lines_come_in_layout_steps", box({"flex-direction": "column", "flex-wrap": "wrap",
                                                                            "align-content": "center"},
                                                                           box({"aspect-ratio": "3 / 2", "flex-wrap": "wrap"},
                                                                               box({"padding": "5% 0 2px 2px"}), box({}, measure=(3, 20, 10)))), (400, 300)))
    # Without insets a box fits in the room its static position leaves: before
    # an end position, twice the nearer side around a centred one.
    absolute.append(case("static_position_room_before_an_end_and_around_a_centre",
                         box({"align-items": "flex-start"},
                             box({"width": "60px", "height": "30px", "flex-direction": "row-reverse", "padding": "0 20px 0 3px"},
                                 box({"position": "absolute", "padding": "6px"}, measure=(5, 10, 16))),
                             box({"width": "60px", "height": "30px", "justify-content": "center", "padding": "0 30px 0 5px"},
                                 box({"position": "absolute", "padding": "6px"}, measure=(5, 10, 16))),
                             box({"width": "60px", "height": "40px", "flex-direction": "column", "justify-content": "flex-end",
                                  "padding-bottom": "20px"},
                                 box({"position": "absolute"}, box({"height": "50px", "width": "5px"})))), (400, 300)))
    # In wrapping lines the maximum a ratio carries over from an open height
    # caps a row item's min-content contribution too.
    flex.append(case("wrapping_row_min_content_capped_by_a_carried_maximum_height", box({},
                                                                                        box({"flex-wrap": "wrap"},
                                                                                            box({"max-height": "10px", "aspect-ratio": "3 / 2"},
                                                                                                box({"width": "30px"}))),
                                                                                        box({"flex-wrap": "wrap-reverse"},
                                                                                            box({"max-height": "10px", "aspect-ratio": "3 / 2"},
                                                                                                box({"width": "30px"})))), (400, 300)))
    flex.append(case("column_ratio_item_with_a_set_height_shrinks_to_its_content",
                     box({"display": "block"}, set_height("column-reverse", "flex-end", "2"),
                         set_height("column-reverse", "flex-end", "2", measure=(5, 20, 16)),
                         set_height("column", "flex-start", "1 / 2", measure=(5, 20, 16))), WIDE))
    # Lines spread apart by space-between start at the 1/64 px step below
    # their share of the free space.
    flex.append(case("spread_lines_start_at_a_layout_step", box({},
                                                                box({"min-width": "43px", "flex-basis": "20px", "flex-wrap": "wrap-reverse",
                                                                     "align-content": "space-between"},
                                                                    box(), box({"width": "45px", "height": "5px"}), box({"height": "25%"})),
                                                                box({"flex-direction": "column-reverse"},
                                                                    box({"margin": "auto -3px 10px 5%"}),
                                                                    box({"padding": "8px 10px 8px 5px", "margin": "4px -3px 5% auto"},
                                                                        measure=(1, 20, 10)))), (400, 300)))
    # Fitted to a definite space, a wrapping column also takes its width from
    # what its items ask before their heights are known.
    flex.append(case("fitted_wrapping_column_takes_its_items_contributions", box({"flex-direction": "column"},
                                                                                 box({"align-self": "center", "flex-direction": "column-reverse",
                                                                                      "flex-wrap": "wrap"},
                                                                                     box({"flex-basis": "120px"}, box({"aspect-ratio": "1 / 2"})))), (400, 300)))
    # A width that cannot resolve behaves as automatic: the content floors a
    # row item's minimum over the width its ratio gives.
    flex.append(case("row_ratio_item_with_an_unresolvable_width_keeps_its_content_minimum",
                     box({}, box({}, box({"width": "50%", "height": "0px", "aspect-ratio": "2"}, box({}, measure=(8, 20, 10))))),
                     WIDE))
    flex.append(case("maximum_height_caps_the_minimum_of_a_ratio_item_with_a_set_width",
                     box({"display": "block"}, set_width({"max-width": "10px", "align-items": "flex-end"}, **{"max-height": "30px"}),
                         set_width({"width": "10px", "align-items": "flex-start"}, **{"max-height": "20px", "min-height": "30px"})),
                     WIDE))
    # A ratio item stretched past the height it gives itself, in a line of
    # no definite size that a sibling makes taller, resolves percentages
    # against the line.
    flex.append(case("ratio_item_stretched_past_its_own_height_resolves_percentages_against_the_line",
                     box({"align-items": "flex-start"},
                         box({}, box({"aspect-ratio": "1"}, box({"height": "100%"})), box({"height": "16px", "width": "120px"})),
                         box({"align-self": "flex-end"}, box({}, box({"height": "45px"})),
                             box({"aspect-ratio": "2", "align-items": "flex-start"}, box({"min-height": "25%"})))), WIDE))
    flex.append(case("column_ratio_item_with_an_unresolvable_height_keeps_the_ratio_height_over_its_content",
                     box({"align-items": "flex-start"},
                         box({"width": "45px"}, box({"padding": "2px 10px 10px 5px", "flex-direction": "column-reverse"},
                                                    box({"height": "50%", "padding": "5% 10px 10px 2px", "aspect-ratio": "1 / 2"},
                                                        measure=(6, 10, 10))))), WIDE))
    # A column ratio item's flexed height is definite for percentages, also
    # once a wrapping line stretches it wider than the width that gave it.
    flex.append(case("column_ratio_item_flexed_height_is_definite", box({"align-items": "flex-start"},
                                                                        box({"flex-direction": "column", "flex-wrap": "wrap", "width": "100px"},
                                                                            box({"aspect-ratio": "1 / 2"}, box({"min-height": "10%", "width": "5px"}))),
                                                                        box({"flex-direction": "column", "flex-wrap": "wrap"},
                                                                            box({"aspect-ratio": "1 / 2"}, box({"min-height": "10%"})))), (400, 300)))
    # While a wrapping column's width is still being found, a height its
    # parent gives it breaks no lines.
    flex.append(case("wrapping_column_width_found_before_a_given_height_breaks_lines",
                     box({"flex-direction": "column", "align-items": "center"},
                         box({"flex-direction": "column", "flex-wrap": "wrap"},
                             box({"padding": "2px 2px 5px 2px"}),
                             box({"width": "50%"}, box({"aspect-ratio": "1 / 2"}, measure=(5, 20, 16))))), (400, 300)))
    # An item centred in a single line starts at a 1/64 px step.
    flex.append(case("item_centred_in_a_single_line_starts_at_a_layout_step",
                     box({"border": "1px", "justify-content": "center"},
                         box({"flex-basis": "30%", "flex-direction": "column"}, box({"width": "45px", "align-self": "center"}))),
                     (400, 300)))
    # A column's width takes its items' contributions at the heights their
    # styles set, not the flexed ones.
    flex.append(case("column_width_takes_contributions_at_the_heights_the_items_set",
                     box({"align-items": "flex-start"},
                         box({}, box({"flex-direction": "column-reverse"},
                                     box({"height": "20px", "aspect-ratio": "3 / 2", "flex-basis": "30px"}))),
                         box({"height": "30px"}, box({"flex-direction": "column"},
                                                     box({"height": "120px"}, box({"aspect-ratio": "2"}))))), WIDE))
    # The base size a ratio gives from a set height is taken before the
    # limits: a growing item shares the free space left by that size.
    flex.append(case("ratio_base_size_is_taken_before_the_limits",
                     box({}, box({"height": "10px", "min-width": "20px", "aspect-ratio": "1", "flex-grow": "2"}), box({"flex-grow": "1"})),
                     (400, 300)))
    # Stretched wrapped lines share the free space in whole 1/64 px steps.
    flex.append(case("stretched_wrapped_lines_take_shares_in_layout_steps",
                     box({}, box({"flex-direction": "column-reverse", "flex-wrap": "wrap-reverse"},
                                 box({"margin": "5% 5% auto 5%"}, box({"min-width": "94px"})),
                                 box({"padding": "10px 10px 5px 5%", "border": "1px", "flex-direction": "column-reverse",
                                      "flex-wrap": "wrap"},
                                     box({"margin": "5% 0 10px 10px"}), box({"margin": "0 0 -3px 5%"})))),
                     (400, 300)))
    # Automatic margins share the free space in 1/64 px steps.
    flex.append(case("automatic_margins_share_in_layout_steps",
                     box({}, box({"width": "10px", "flex-direction": "column-reverse"},
                                 box({"max-height": "25%", "margin": "10px auto 5% 4px"},
                                     box({"padding": "2px 5px 2px 5%", "margin": "10px 10px 10px 10px"}, measure=(8, 20, 16))),
                                 box({"margin": "auto auto auto -3px", "display": "grid"},
                                     box({"border": "1px", "margin": "auto 4px 10px auto"}),
                                     box({"padding": "5% 0 8px 8px", "margin": "10px -3px 5% 0"})),
                                 box({"min-height": "43px"}))),
                     (400, 300)))
    # Along a line that is not reversed, `justify-content` spaces are cut to
    # the 1/64 px steps below their shares.
    flex.append(case("justified_spaces_in_layout_steps",
                     box({}, box({}, box({"margin": "-3px 10px 10px 5%"}),
                                 box({"min-width": "150px", "justify-content": "space-around", "gap": "8px 8px"},
                                     box({}), box({"padding": "0 5px 10px 8px", "margin": "-3px -3px 10px 4px"}, measure=(1, 10, 16)),
                                     box({}, measure=(7, 10, 16))),
                                 box({"width": "45px", "flex-basis": "10px"}))),
                     (400, 300)))
    # A ratio flex container of automatic size is at least as wide as its
    # padding-floored height carries over, as a leaf is, whether it wraps
    # or not.
    ratio_padded = lambda: box({"padding": "10px 5px 8px 8px", "aspect-ratio": "3 / 2"}, box({}))
    for name, style in (("wrapped", {"flex-direction": "column-reverse", "flex-wrap": "wrap"}),
                        ("unwrapped", {"flex-direction": "column"})):
        flex.append(case(f"ratio_container_width_carries_padding_floored_height_{name}",
                         unstyled(box(style, ratio_padded())), (400, 300)))
    # A ratio grid item under normal alignment is at least as wide as its padding-floored height carries over.
    grid.append(case("ratio_item_under_normal_keeps_width_of_its_floored_height", box({"width": "400px", "display": "block"}, box({"display": "grid", "grid-template-columns": "100px"}, box({"aspect-ratio": "2", "padding": "0 0 70px 0"}), box({"aspect-ratio": "2", "min-width": "10px", "padding": "0 0 70px 0"}), box({"aspect-ratio": "2", "justify-self": "stretch", "padding": "0 0 70px 0"})), box({"grid-template-columns": "40px", "display": "grid"}, unstyled(box({"grid-template-columns": "minmax(0, 1fr) min-content 40px", "display": "grid"}, box({"padding": "2px 5px 10px 5%", "aspect-ratio": "3 / 2"}))))), WIDE))
    # A ratio box's automatic minimum width is capped by its carried-over maximum height when the parent gives the height.
    grid.append(case("ratio_item_minimum_width_capped_by_carried_max_height", box({"width": "400px", "display": "block"}, box({"display": "grid", "grid-template-columns": "auto auto"}, box({"height": "60px", "width": "10px"}), box({"margin": "0 auto 0 0", "aspect-ratio": "1", "max-height": "100px"}, box({"min-width": "150px"}))), box({"display": "grid"}, box({"max-height": "60px", "margin": "5% auto 5% 4px", "aspect-ratio": "1"}, measure=(3, 100, 10))), box({"display": "block"}, box({"max-height": "60px", "aspect-ratio": "1", "height": "80px"}, box({"min-width": "150px"})))), WIDE))
    # A grid's flexible and automatic track shares and its centring offsets are cut to 1/64 px steps as browsers lay them out.
    grid.append(case("shares_of_free_space_in_sixty_fourths", box({"width": "400px", "display": "block"}, box({"display": "grid", "width": "100px", "grid-template-columns": "1fr 1fr 1fr 1fr 1fr 1fr 1fr"}, box(), box(), box(), box(), box(), box(), box()), box({"display": "grid", "width": "100px", "grid-template-columns": "auto auto auto auto auto auto auto"}, box(), box(), box(), box(), box(), box(), box()), box({"grid-template-columns": "minmax(0, 1fr) 1fr minmax(20px, 1fr)", "display": "grid"}, box({"grid-column": "2", "justify-items": "center", "display": "grid"}, box({"max-width": "5px", "grid-template-columns": "40px", "display": "grid"})))), WIDE))
    # Flexible shares are worked out in single precision: a share that rounding leaves a hair below a step is cut to the step below, and a track kept at its base size passes what was cut on.
    grid.append(case("flexible_shares_in_single_precision", box({"width": "400px", "display": "block"}, box({"width": "40px", "grid-template-columns": "2fr 1fr", "justify-items": "center", "display": "grid"}, box({"padding": "5% 5px 2px 10px", "grid-column": "span 2"})), box({"display": "grid"}, box({"grid-template-columns": "auto minmax(0, 1fr) 2fr", "display": "grid"}, box({"width": "25%", "grid-column": "-1"}), box(), box({"padding": "10px 2px 0 0", "grid-row": "2"}))), box({}, box({"grid-template-columns": "25% minmax(30px, auto) 40px", "justify-items": "end", "display": "grid"}, box({"width": "120px", "grid-template-columns": "minmax(20px, 1fr) 1fr min-content 2fr", "display": "grid"}, box({"grid-column": "-1"}, measure=(1, 10, 16)), box(), box({}, measure=(2, 30, 16)))))), WIDE))
    # An item whose width follows its row's height through percentages (a wrapping column's lines) sizes the columns again from its row.
    col_wrap = lambda style, *kids: box(dict({"flex-direction": "column", "flex-wrap": "wrap"}, **style), *kids)
    tiles = lambda last=None: (box(sized(20, 20)), box(sized(30, 20)), box(dict(sized(40, 20), **(last or {}))))
    grid.append(case("percentage_heights_size_the_columns_again", box({"width": "400px", "display": "block"}, *(box({}, box(dict({"display": "grid"}, **g), col_wrap(c, *tiles(last)))) for g, c, last in (({}, {"height": "50%"}, None), ({"height": "100px"}, {"height": "50%"}, None), ({}, {}, {"min-height": "100%"}), ({}, {"min-height": "50%"}, None)))), WIDE))
    # A percentage width that cannot resolve behaves as automatic: the ratio carries the height's limits over to it.
    capped = lambda **extra: box(dict({"width": "25%", "max-height": "20px", "aspect-ratio": "1"}, **{k.replace("_", "-"): v for k, v in extra.items()}), box({}, measure=(5, 30, 10)))
    grid.append(case("unresolvable_percentage_width_takes_the_ratio_limits", box({"width": "400px", "display": "block"}, box({}, box({"align-items": "end", "display": "grid"}, capped(max_height="10%"))), box({}, box({"align-items": "end", "display": "grid"}, capped(display="block"))), box({}, box({}, capped()))), WIDE))
    # A content-sized grid's ratio items take their columns from the rows the content gave, those of automatic maximum stretched into the room the grid's minimum height leaves, before percentage rows resolve against the height found.
    ratio_rows = lambda style, *kids: box({}, box(dict({"display": "grid"}, **style), box({"aspect-ratio": "1 / 2"}), *kids))
    grid.append(case("ratio_columns_from_rows_before_percentages_resolve", box({"width": "400px", "display": "block"}, ratio_rows({"grid-template-rows": "minmax(30px, auto) 25%"}, box({"min-height": "43px"})), ratio_rows({"grid-template-columns": "25% 2fr", "grid-template-rows": "auto 25%"}, box({"height": "30px"}), box({"min-height": "43px"})), ratio_rows({"min-height": "60px", "grid-template-rows": "minmax(30px, auto)"}), ratio_rows({"min-height": "60px", "grid-template-rows": "minmax(30px, 50px)"})), WIDE))
    # While the columns are first sized, a ratio item spanning rows of fixed maximum contributes through their height.
    grid.append(case("ratio_item_in_fixed_rows_contributes_from_the_first_column_pass", box({"width": "400px", "display": "block"}, box({}, box({"grid-template-rows": "40px auto", "grid-template-columns": "min-content", "display": "grid"}, box({"aspect-ratio": "2"}), box({"padding": "10% 0 0 0"}))), box({}, box({"grid-template-columns": "minmax(0, 1fr) auto 1fr", "grid-template-rows": "min-content 40px", "display": "grid"}, box({"grid-column": "-1"}), box(), box({"aspect-ratio": "2"}), box({"padding": "5% 10px 2px 5px", "grid-column": "1 / 3"})))), WIDE))
    # A grid of automatic height passes the height its parent is stretched to on to its ratio items, as a flex box does.
    grid.append(case("ratio_box_held_through_a_grid_sizes_the_columns_again", box({"width": "400px", "display": "block"}, box({"grid-template-columns": "auto minmax(20px, 1fr)", "display": "grid"}, box({}, box({"margin": "-3px 10px 0 5%", "display": "grid"}, box({"aspect-ratio": "3 / 2"}))))), WIDE))
    # A ratio item's column comes from the height its content takes at the column's width, which a wider item beside it sets.
    grid.append(case("ratio_item_lines_at_the_width_of_its_column", box({"width": "400px", "display": "block"}, *(box({}, box({"display": "grid"}, box({"min-width": w}), box({"aspect-ratio": "3 / 2"}, measure=(3, 20, 16)))) for w in ("21px", "43px", "61px"))), WIDE))
    # An item holding a ratio box takes its rows from the content-sized columns while the grid's width is found, as a ratio item does.
    holder = lambda: box({}, box({"aspect-ratio": "2"}))
    grid.append(case("ratio_holder_in_a_percentage_grid_sized_from_its_content", box({"width": "400px", "display": "block"}, box({}, box({"grid-template-columns": "auto auto 25%", "display": "grid"}, box({}, measure=(7, 30, 16)), holder())), box({}, box({"grid-template-columns": "min-content minmax(0, 1fr) 2fr 25%", "display": "grid"}, holder(), box({}, box({}, measure=(6, 10, 16)))))), WIDE))
    # A grid holding a ratio item is as wide at a fit-content width as at its max-content width where that fits.
    grid.append(case("ratio_grid_fit_content_width_is_its_max_content_width", box({"width": "400px", "display": "block"}, box({}, box({"display": "grid"}, box({"justify-self": "start", "display": "grid"}, box({"max-width": "50%", "aspect-ratio": "1"}, measure=(8, 30, 10))))), box({}, box({"display": "grid"}, box({"margin": "4px auto 4px 10px", "display": "grid"}, box({"max-width": "50%", "aspect-ratio": "1"}, measure=(8, 30, 10)))))), WIDE))
    # Tracks an item spans share what it needs in 1/64 px steps, those with the least room first.
    grid.append(case("spanned_tracks_share_in_sixty_fourths", box({"width": "400px", "display": "block"}, box({"display": "grid"}, box({"aspect-ratio": "3 / 2"}), box({"grid-template-columns": "min-content minmax(30px, auto)", "display": "grid"}, box({"margin": "5% auto auto 4px", "grid-row": "span 2"}), box(), box({"grid-row": "span 2"}), box({"margin": "5% 4px auto 10px", "grid-row": "span 2", "grid-template-columns": "minmax(30px, auto) minmax(30px, auto)", "gap": "0px 4px", "display": "grid"})))), (400, 300)))
    # A fit-content width is the max-content width found through the second column pass where that fits.
    grid.append(case("ratio_grid_fit_content_width_after_the_second_column_pass", box({"width": "400px", "display": "block"}, box({"width": "120px", "justify-items": "center", "display": "grid"}, box({"display": "grid"}, box({"height": "10%", "aspect-ratio": "1 / 2"}, measure=(5, 30, 16)))), box({}, box({"display": "grid"}, box({}, box({}, measure=(5, 20, 10))), box({"height": "60px", "justify-self": "start", "display": "grid"}, box({"min-height": "25%", "aspect-ratio": "3 / 2"}, measure=(6, 30, 10)))))), WIDE))
    # A percentage minimum height alone leaves an item that is not stretched to its content: the columns are not sized again from its row.
    grid.append(case("percentage_minimum_of_an_aligned_item_leaves_the_columns", box({"width": "400px", "display": "block"}, box({"aspect-ratio": "1 / 2", "grid-template-columns": "minmax(20px, 1fr) max-content 25% max-content", "align-items": "end", "display": "grid"}, box({"min-height": "50%", "display": "grid"}, box({"aspect-ratio": "1"})), box({"grid-row": "1"}))), (400, 900)))
    # Automatic tracks share stretched space in 1/64 px steps by runs: implicit tracks no item starts or ends between take their shares at once.
    grid.append(case("stretched_runs_of_implicit_tracks_share_at_once", box({"width": "400px", "display": "block"}, box({}, box({}, box({"display": "grid"}, box(), box({"padding": "0 8px 5% 5px", "margin": "4px auto 5% 10px", "grid-row": "1 / 3"}), box()), box({"margin": "auto 10px -3px 4px", "flex-direction": "column-reverse"}, box({"flex-basis": "120px"}))))), WIDE))
    # Free space goes to runs of tracks up to their growth limits, the runs with the least room first, each its tracks' share of what is left.
    spanned_rows = lambda style: box(dict({"grid-template-rows": "auto 1fr", "display": "grid"}, **style), box(), box(), box({"min-height": "20px", "grid-row": "span 2"}, box({"height": "96px"})), box({"min-height": "5px"}, box({"height": "60px"})))
    grid.append(case("free_space_goes_to_runs_of_tracks", box({"width": "400px", "display": "block"}, box({}, box({}, spanned_rows({}))), box({}, box({}, spanned_rows({"height": "156px"})))), WIDE))
    # Ratio grid items take column contributions from the rows their content gave, and under normal alignment their height follows the ratio and content, not the stretched row.
    grid.append(case("ratio_items_and_percentage_rows_of_a_content_height", box({"width": "400px", "display": "block"}, box({"grid-template-rows": "25%", "justify-items": "center", "display": "grid"}, box({"aspect-ratio": "2", "grid-template-rows": "40px", "display": "grid"})), box({"grid-template-columns": "min-content minmax(20px, 1fr)", "grid-template-rows": "25%", "display": "grid"}, box({"aspect-ratio": "1 / 2"}), box({"padding": "10px 0 2px 10px"}))), WIDE))
    # An explicitly stretched ratio grid item is held to its own maximum width, not one its maximum height carries over.
    grid.append(case("stretched_ratio_item_ignores_carried_max_width", box({"width": "400px", "display": "block"}, box({"grid-template-rows": "40px minmax(0, 1fr)", "display": "grid"}, box({"max-height": "100%", "aspect-ratio": "1 / 2", "justify-self": "stretch"}))), WIDE))
    # An explicitly stretched height leaves a ratio grid item's normal width to the ratio.
    grid.append(case("stretched_height_leaves_normal_width_to_the_ratio", box({"width": "400px", "display": "block"}, box({"width": "10px", "grid-template-columns": "minmax(30px, auto)", "grid-template-rows": "40px minmax(30px, auto)", "align-items": "stretch", "display": "grid"}, box({"aspect-ratio": "1"})), box({"width": "200px", "aspect-ratio": "1", "grid-template-columns": "minmax(20px, 1fr) minmax(0, 1fr) 1fr", "display": "grid"}, box({"aspect-ratio": "1", "align-self": "stretch"}))), WIDE))
    # Sizes a ratio carries over are cut to 1/64 px steps as browsers compute them.
    grid.append(case("ratio_sizes_in_sixty_fourths", box({"width": "400px", "display": "block"}, box({"display": "grid"}, box({"display": "grid"}, box({"grid-template-columns": "1fr 25% auto 25%", "display": "grid"}, box({"padding": "5px 10px 2px 5%", "aspect-ratio": "3 / 2", "grid-column": "-1"}))))), WIDE))
    # Percentages inside a ratio grid item whose height follows its content do not resolve against that height.
    grid.append(case("percentages_in_a_centred_ratio_item", box({"width": "400px", "display": "block"}, box({"display": "grid"}, box({"aspect-ratio": "2", "justify-self": "center", "display": "block"}, box({"height": "100%"}), box({"padding": "10px 2px 8px 5%"})))), WIDE))
    # While a grid's width is found from its content a stretched ratio item takes the width its content's height carries over as its minimum, and automatic rows stretched into the grid's own minimum height carry into ratio items' columns.
    grid.append(case("ratio_items_in_a_grid_sized_from_its_content", box({"width": "400px", "display": "block"}, box({"display": "flex"}, box({"display": "grid"}, box({"aspect-ratio": "2"}, measure=(4, 10, 16)))), box({"display": "flex"}, box({"display": "grid"}, box({"aspect-ratio": "2", "padding": "5px"}, measure=(4, 10, 16)))), box({"display": "flex"}, box({"display": "grid", "align-items": "end"}, box({"aspect-ratio": "2"}, measure=(6, 10, 10)))), box({"display": "flex"}, box({"display": "grid", "grid-template-columns": "max-content minmax(20px, 1fr) auto"}, box({"aspect-ratio": "1"}, measure=(8, 10, 16)))), box({"display": "flex"}, box({"min-height": "150px", "display": "grid"}, box({"aspect-ratio": "3 / 2"}))), box({"min-height": "20px", "grid-template-columns": "auto 2fr", "grid-template-rows": "2fr max-content", "display": "grid"}, box({"aspect-ratio": "1 / 2"}))), WIDE))
    # A ratio grid item whose height is stretched explicitly keeps its content's min-content width, capped only by its own maximum width.
    grid.append(case("stretched_ratio_item_keeps_its_content_minimum", box({"width": "400px", "display": "block"}, box({"display": "grid"}, box({"max-height": "0px", "aspect-ratio": "2", "align-self": "stretch", "grid-template-columns": "minmax(0, 1fr) 2fr 1fr min-content", "gap": "4px 4px", "display": "grid"})), box({"display": "grid"}, box({"max-height": "10px", "aspect-ratio": "1", "align-self": "stretch"}, box({"min-width": "150px"}))), box({"display": "grid"}, box({"max-height": "10px", "max-width": "100px", "aspect-ratio": "1", "align-self": "stretch"}, box({"min-width": "150px"})))), WIDE))
    # While a grid's width is found from its content, ratio items take their rows from the content-sized columns, before percentages resolve against that width.
    grid.append(case("ratio_item_in_a_percentage_column_of_a_content_sized_grid", box({"width": "400px", "display": "block"}, box({"display": "flex"}, box({"grid-template-columns": "25%", "display": "grid"}, box({"aspect-ratio": "1 / 2"}, measure=(5, 30, 10)))), box({"display": "flex"}, unstyled(box({"grid-template-columns": "minmax(0, 1fr) 2fr 25%", "display": "grid"}, box({"aspect-ratio": "1 / 2"}, measure=(4, 30, 10)))))), WIDE))
    # A stretched grid item holding a ratio box sizes the columns again from its row's height, as a ratio item does.
    grid.append(case("item_holding_a_ratio_box_sizes_the_columns_again", box({"width": "400px", "display": "block"}, box({"display": "grid"}, box({"grid-column": "2"}), box({"display": "grid"}, box({"aspect-ratio": "3 / 2"})))), WIDE))
    # A ratio grid item under normal alignment contributes to its row at the width its padding floor gives.
    grid.append(case("ratio_item_row_contribution_keeps_its_padding_floor_width", box({"width": "400px", "display": "block"}, box({"grid-template-columns": "40px", "display": "grid"}, box({"padding": "10px 10px 10px 2px", "margin": "4px 0 -3px 10px", "aspect-ratio": "2"}, measure=(4, 10, 16)))), WIDE))
    # A grid's second row pass sizes the rows within the height its first pass gave the grid.
    grid.append(case("second_row_pass_fills_the_kept_height", box({"width": "400px", "display": "block"}, box({"grid-template-columns": "min-content", "display": "grid"}, box({"aspect-ratio": "2"}, measure=(8, 20, 16)), unstyled(measure=(4, 30, 10)))), WIDE))
    # Percentages are cut to 1/64 px steps, so sums of percentage edges round to the pixels browsers give.
    block.append(case("percentages_in_sixty_fourths", box({"width": "400px", "display": "block"}, box({"border": "1px", "display": "block"}, box({"border": "3px", "margin": "5% 10px 0 10px"}, box({"margin": "5% -3px auto 0"}))), box({"padding": "5% 10px 2px 8px", "display": "block"}, box({"padding": "0 5% 5% 5%"}), box({"border": "1px", "display": "block"}, box({"padding": "10px 0 10px 5%", "margin": "10px 0 0 -3px"}, box({"padding": "5% 5px 5% 8px"}))))), WIDE))
    # Padding and border floor a height before a ratio carries it to the width, and a stretched ratio block keeps the width that floor gives.
    block.append(case("ratio_width_from_heights_floored_by_padding_and_border", box({"width": "400px", "display": "block"}, box({"height": "5px", "padding": "8px 2px 8px 0", "aspect-ratio": "2"}), box({"max-height": "10px", "padding": "10px 8px 2px 5px", "aspect-ratio": "2"}), box({"max-height": "5px", "border": "3px", "aspect-ratio": "2"}), box({"width": "0px", "display": "block"}, box({"border": "3px", "aspect-ratio": "2"}), box({"padding": "5px 10px 10px 0", "aspect-ratio": "2"})), box({"max-width": "10px", "display": "block"}, box({"padding": "8px 5px 10px 2px", "aspect-ratio": "1"}))), WIDE))
    # A block's last margins escape past its minimum height when its content fills it, and a minimum height that makes it taller takes them in.
    block.append(case("last_margins_and_a_minimum_height", box({"width": "400px", "display": "block"}, box({"display": "block"}, box({"display": "block"}, box({"min-height": "20px", "display": "block"}, box({"margin": "5% 0 5% auto"}, measure=(5, 30, 10))))), box({"display": "flex", "max-width": "20px"}, box({"display": "block"}, box({"min-height": "94px", "display": "block"}, box({"padding": "2px 5px 8px 0", "margin": "10px auto 10px auto"}, measure=(5, 20, 16))))), box({"display": "flex"}, box({"display": "block"}, box({"min-height": "10px", "display": "block"}, box({"margin": "auto 10px -3px 4px"}, measure=(4, 20, 10))))), box({"display": "flex"}, box({"display": "block"}, box({"min-height": "43px", "display": "block"}, box({"min-height": "43px"}), box({"margin": "auto 4px -3px 10px"}))))), WIDE))
    # A ratio block keeps the width its padding floor gives whatever its limits, a maximum height that cuts a block takes its last margins in, and a zero-height box with text keeps margins apart.
    block.append(case("ratio_floor_limits_and_text_in_an_empty_height", box({"width": "400px", "display": "block"}, box({"max-width": "10px", "display": "block"}, box({"padding": "8px 5px 10px 2px", "aspect-ratio": "1", "overflow": "hidden"})), box({"width": "0px", "display": "block"}, box({"min-width": "50%", "border": "3px", "aspect-ratio": "3 / 2"})), box({"display": "flex"}, box({"display": "block"}, box({"max-height": "5px", "display": "block"}, box({"width": "60px", "padding": "2px 8px 5% 10px", "border": "1px", "margin": "0 5% -3px -3px"})))), box({"display": "flex"}, box({"display": "block"}, box({"margin": "10px -3px 5% 5%"}), box({"height": "0px", "display": "block"}, measure=(1, 30, 16))))), WIDE))
    # A ratio box held deeper, through flex boxes of automatic height, also
    # gives its column a width from its row's height.
    grid.append(case("item_holding_a_ratio_box_deeper_sizes_the_columns_again",
                     box({"display": "grid"},
                         box({}, box({"gap": "10px 4px", "display": "grid"}, box(), box())),
                         box({}, box({}, box({"aspect-ratio": "1 / 2"}))),
                         box({"grid-column": "2 / span 2"})), (400, 300)))
    # Flexible shares that land on a 1/64 px step keep it, though the
    # fraction they come from is not exact.
    grid.append(case("flexible_shares_on_a_step_keep_it",
                     box({"display": "grid"},
                         box({"max-height": "150px", "padding": "2px 0 10px 5px", "border": "1px", "aspect-ratio": "1",
                              "grid-template-columns": "2fr 2fr", "display": "grid"},
                             box(), box(),
                             box({"border": "1px", "margin": "0 10px 4px -3px",
                                  "grid-template-columns": "minmax(0, 1fr) 2fr min-content minmax(30px, auto)",
                                  "display": "grid"}, box({"grid-column": "1 / 3"})))), (400, 300)))
    # A block whose maximum height takes its set height to zero lets margins through itself.
    block.append(case("block_held_to_zero_height_by_its_maximum_lets_margins_through",
                      box({"width": "400px", "display": "block"},
                          box({"display": "flex"}, box({"display": "block"},
                                                       box({"height": "30px", "max-height": "0px", "margin": "10px 4px 10px auto",
                                                            "display": "block"}))),
                          box({"display": "flex"}, box({"display": "block"},
                                                       box({"height": "10px", "display": "block"}),
                                                       box({"height": "30px", "max-height": "0px", "margin": "10px 0 20px", "display": "block"},
                                                           box({"margin": "15px 0", "display": "block"})),
                                                       box({"height": "10px", "margin": "5px 0", "display": "block"})))),
                      WIDE))
    # A block of a set size still passes its first child's top margin up to
    # its parent, also while the parent is only being sized.
    block.append(case("block_of_a_set_size_passes_margins_up_while_sized",
                      box({"width": "400px", "display": "block"},
                          *(box({"display": "flex"}, box({"display": "block"}, box({"height": "0px", "display": "block"}, inner)))
                            for inner in (box({"margin": "4px -3px auto -3px"}),
                                          box({"margin": "4px 0 0 0", "height": "5px", "display": "block"}),
                                          box({"margin": "4px 0 6px 0"})))),
                      WIDE))
    # Words that overflow their line by less than a 1/64 px step stay on it.
    grid.append(case("words_short_of_a_line_by_a_step_stay_on_it",
                     box({"justify-items": "end", "display": "grid"},
                         box({"border": "1px", "aspect-ratio": "3 / 2"}, measure=(3, 10, 10))), (400, 300)))
    # A grid container sized from its content is as wide as the ratio makes
    # the height its padding and border give it.
    grid.append(case("ratio_grid_width_from_padding_height",
                     box({"justify-items": "end", "display": "grid"},
                         box({"padding": "10px 10px 8px 2px", "aspect-ratio": "1", "align-self": "start",
                              "display": "grid"}),
                         box({"padding": "10px 10px 8px 2px", "aspect-ratio": "1", "align-self": "start",
                              "display": "grid"}, box({}))), (400, 300)))
    # An explicitly stretched ratio item keeps the width of its area, held by
    # its own limits, not by a minimum its height carries over (the automatic
    # column grows to that minimum instead).
    grid.append(case("stretched_ratio_item_ignores_carried_minimum_width",
                     box({"width": "400px", "display": "block"},
                         *(box({"width": "120px", "grid-template-columns": cols, "justify-items": "stretch",
                                "display": "grid"}, box({"min-height": "94px", "aspect-ratio": "2"}))
                           for cols in ("minmax(20px, 1fr)", "auto"))), (400, 300)))
    # A ratio item whose height is explicitly stretched, aligned in its row
    # axis, takes the width the ratio makes of that height, floored by its
    # content's min-content width within its own maximum (not one carried
    # over from a maximum height); a scroll container has no such floor.
    word = lambda **extra: box(dict({"max-height": "5px", "aspect-ratio": "3 / 2"},
                                    **{k.replace("_", "-"): v for k, v in extra.items()}), measure=(1, 20, 16))
    grid.append(case("stretched_height_ratio_width_keeps_content_floor",
                     box({"width": "400px", "display": "block"},
                         box({"align-items": "stretch", "display": "grid"}, word(justify_self="center")),
                         box({"align-items": "stretch", "display": "grid"}, word(justify_self="start")),
                         box({"align-items": "stretch", "grid-template-rows": "8px", "display": "grid"},
                             word(justify_self="center", max_width="12px")),
                         box({"align-items": "stretch", "display": "grid"},
                             word(justify_self="center", overflow="hidden"))), (400, 300)))
    # In a grid of definite height, a ratio item in rows sized without their
    # content contributes its content's width, floored by what the ratio
    # makes of the row, not the width its content's height carries over.
    grid.append(case("ratio_item_in_definite_rows_takes_content_width",
                     box({"width": "400px", "display": "block"},
                         *(box({"height": h}, box({"grid-template-rows": "minmax(0, 1fr)", "display": "grid"},
                                                  box({"aspect-ratio": "1"}, measure=(2, 30, wh))))
                           for h, wh in (("10px", 16), ("10px", 40), ("50px", 16)))), (400, 300)))
    # Content that makes a ratio grid taller than its ratio's height gives
    # the rows that height to resolve their percentages against.
    grid.append(case("ratio_grid_grown_by_content_resolves_row_percentages",
                     box({"width": "400px", "display": "block"},
                         *(box({}, box({"display": "block"},
                                       box({"aspect-ratio": "1", "grid-template-rows": rows, "display": "grid"},
                                           *[box({}) for _ in range(n)])))
                           for rows, n in (("40px 25% max-content", 2), ("40px 25% 1fr", 3)))), (400, 300)))
    # Before the columns are sized again, the room a minimum height leaves a
    # content-sized grid stretches its automatic rows, not its flexible ones.
    rows_grid = lambda *kids: box({"min-height": "60px", "grid-template-columns": "1fr max-content",
                                   "grid-template-rows": "auto 1fr", "display": "grid"}, box({}), *kids)
    grid.append(case("ratio_columns_see_automatic_rows_stretched_to_minimum",
                     box({"width": "400px", "display": "block"},
                         rows_grid(box({}, box({"aspect-ratio": "1"}))),
                         rows_grid(box({"aspect-ratio": "1"})),
                         rows_grid(box({}, box({"aspect-ratio": "1"}, measure=(1, 10, 10))))), (400, 300)))
    # An item spanning flexible columns of a content-sized grid grows them to
    # one fraction of its size per flex factor; a column already past its
    # share keeps its base size.
    grid.append(case("spanning_item_grows_flexible_columns_to_shares",
                     box({"width": "400px", "display": "block"},
                         *(box({}, box({"grid-template-columns": cols, "display": "grid"},
                                       box({"border": "3px"}), box({"width": w, "grid-column": "1 / 3"})))
                           for cols, w in (("1fr 2fr", "14px"), ("2fr 1fr 40px", "80px")))), (400, 300)))
    # ... also where another spanned flexible track already holds more than
    # its share.
    grid.append(case("spanning_item_grows_flexible_column_past_a_full_one",
                     box({}, box({}, box({"width": "5px", "grid-template-columns": "2fr 1fr 40px", "display": "grid"},
                                         box({}), box({"width": "120px"}),
                                         box({"width": "80px", "grid-column": "1 / 3"})))), (400, 300)))
    # Under `normal` a ratio item aligned in its row takes the width its
    # ratio makes of the row's height, without its content's floor; one that
    # stretches keeps the column's width.
    words = lambda: box({"aspect-ratio": "1"}, measure=(2, 30, 16))
    fixed_row = lambda **extra: box(dict({"height": "10px", "grid-template-columns": "100px",
                                          "grid-template-rows": "10px", "display": "grid"},
                                         **{k.replace("_", "-"): v for k, v in extra.items()}), words())
    grid.append(case("aligned_ratio_item_takes_width_from_row_height",
                     box({"width": "400px", "display": "block"},
                         box({"height": "10px"}, box({"grid-template-rows": "minmax(0, 1fr)", "justify-items": "center",
                                                      "display": "grid"}, words())),
                         fixed_row(justify_items="start"), fixed_row()), (400, 300)))
    # A grid holding a ratio item is as wide at its max-content width as at
    # its min-content width, where its rows are tallest.
    grid.append(case("ratio_grid_max_content_width_floored_by_min_content",
                     box({"width": "400px", "display": "block"},
                         *(box({}, box({"grid-template-columns": cols, "display": "grid"},
                                       box({}, measure=(5, 10, 16)), box({"aspect-ratio": ratio})))
                           for cols, ratio in (("1fr max-content", "2"), ("1fr auto", "1")))), (400, 300)))
    # ... and so is its fit-content width, in an area it is aligned in.
    grid.append(case("aligned_ratio_grid_fit_content_width_floored_by_min_content",
                     box({}, box({"display": "grid"},
                                 box({"justify-self": "center", "grid-template-columns": "1fr max-content",
                                      "display": "grid"},
                                     box({}, measure=(5, 10, 16)), box({"aspect-ratio": "2"})))), (400, 300)))
    # A fit-content width takes the rows from the columns at the content's
    # max-content width where that fits (a percentage column resolves against
    # the width found), and from the columns at the available width where not.
    grid.append(case("aligned_ratio_grid_rows_from_fitting_content_columns",
                     box({"width": "400px", "display": "block"},
                         box({"display": "grid"},
                             box({"justify-self": "end", "grid-template-columns": "25%", "display": "grid"},
                                 box({"aspect-ratio": "1 / 2"}, measure=(5, 30, 10)))),
                         box({"grid-template-columns": "minmax(20px, 1fr) min-content", "display": "grid"},
                             box({"padding": "2px 2px 5px 5%", "grid-column": "-1", "flex-direction": "column-reverse",
                                  "align-items": "flex-end"},
                                 box({"display": "grid"}, box({"aspect-ratio": "1 / 2"}, measure=(8, 10, 16)))))),
                     (400, 300)))
    # Items whose column contributions follow their rows (ratio items of
    # automatic width that their area's height sizes, in columns sized from
    # their content) have the rows sized again within the height the first
    # pass gave the grid, so a maximum height holds them; a fixed column, a
    # set width or an aligned item leaves the rows as their content sized them.
    ratio = lambda **extra: box(dict({"min-height": "0", "aspect-ratio": "2"},
                                     **{k.replace("_", "-"): v for k, v in extra.items()}))
    held = lambda first, second=None, **extra: box(dict({"max-height": "20px", "display": "grid"},
                                                        **{k.replace("_", "-"): v for k, v in extra.items()}),
                                                   first, second or box({}))
    grid.append(case("ratio_rows_sized_again_within_maximum_height",
                     box({"width": "400px", "display": "block"},
                         held(box({"min-height": "100%", "aspect-ratio": "2"})),
                         held(ratio(), box({"min-height": "0"}, box({"height": "50px"}))),
                         held(ratio(), align_items="stretch"),
                         held(ratio(), grid_template_columns="1fr"),
                         held(ratio(), grid_template_columns="minmax(0, 100px)"),
                         held(ratio(width="100px")), held(ratio(align_self="start"))), (400, 300)))
    # ... and so do items stretched to their rows that pass the height on to
    # a ratio box, through flex boxes and grids; a set width on the way, or a
    # fixed column of the inner grid, stops it.
    text = lambda: box({}, measure=(5, 20, 16))
    inner = lambda cols=None: box(dict({"display": "grid"}, **({"grid-template-columns": cols} if cols else {})),
                                  text(), box({"aspect-ratio": "2"}))
    tall = lambda *kids: box({"max-height": "60px", "display": "grid"}, box({"min-height": "60px"}, *kids))
    grid.append(case("rows_sized_again_for_items_holding_ratio_boxes",
                     box({"width": "400px", "display": "block"},
                         tall(inner()), tall(inner("25%")), tall(inner("40px")),
                         tall(box({"width": "45px"}, box({"aspect-ratio": "1 / 2"}, measure=(7, 10, 10)))),
                         box({"max-height": "5px", "grid-template-rows": "minmax(30px, auto) min-content 40px",
                              "display": "grid"},
                             box({}, box({"aspect-ratio": "1 / 2", "grid-template-columns": "max-content 40px 2fr",
                                          "display": "grid"})))), (400, 300)))
    # An item whose width follows its row through a ratio box deeper down
    # sizes the columns again from that row: a grid in it, of a 25% column
    # holding a ratio box, is as wide at the row's height as the box makes
    # that column (the 25% taken on top of the 80 px of its other tracks).
    grid.append(case("item_holding_a_ratio_grid_sizes_columns_again_from_its_row",
                     box({"grid-template-columns": "max-content minmax(30px, auto)", "display": "grid"},
                         box({}, box({"grid-template-columns": "25% minmax(20px, 1fr) 2fr minmax(0, 1fr)",
                                      "display": "grid"}, box({"aspect-ratio": "1"})))), (400, 300)))
    # While a grid's width is found from its content, a minimum width that
    # widens it stretches its automatic columns before they give its ratio
    # items their rows (a flexible column is not widened for them).
    ratio_grid = lambda **extra: box(dict({"display": "grid"},
                                          **{k.replace("_", "-"): v for k, v in extra.items()}),
                                     box({}), box({"aspect-ratio": "1"}))
    grid.append(case("minimum_width_stretches_columns_that_give_ratio_rows",
                     box({"width": "400px", "display": "block"},
                         *(box({}, box({"grid-template-columns": cols, "display": "grid"}, first, second))
                           for cols, first, second in (
                               ("1fr 2fr 1fr", box({"min-height": "150px"}), ratio_grid(min_width="60px")),
                               ("1fr 2fr 1fr", box({"min-height": "150px", "width": "30px"}),
                                ratio_grid(min_width="40px")),
                               ("auto auto", box({"min-height": "150px"}), ratio_grid(min_width="60px")),
                               ("1fr 2fr 1fr", box({"min-height": "150px"}),
                                ratio_grid(min_width="60px", grid_template_columns="1fr"))))), (400, 300)))
    # Unless the ratio item's content is taller in the columns of the
    # content width than the ratio makes it in the stretched ones: six
    # 10 px words in a {min-width:60px} grid are 96 px high, so the item
    # is 144 wide; two 20 px words keep the stretched 60 by 40.
    grid.append(case("ratio_content_taller_in_content_columns_keeps_them",
                     box({"width": "400px", "display": "block"},
                         *(box({}, box({"min-width": "60px", "display": "grid"},
                                       box({"aspect-ratio": "3 / 2"}, measure=words)))
                           for words in ((6, 10, 16), (2, 20, 16)))), (400, 300)))
    # A grid's automatic columns stretch into its minimum width also while
    # only its content width is asked for, as for a flex base size, with or
    # without items in them; a grid of fixed or flexible columns only keeps
    # its tracks, and one without items or columns has none.
    grown = lambda *kids, **extra: box({}, box(dict({"min-width": "94px", "flex-grow": "1", "display": "grid"},
                                                    **{k.replace("_", "-"): v for k, v in extra.items()}), *kids),
                                       box({"flex-grow": "1"}))
    grid.append(case("auto_columns_stretch_into_minimum_width_of_content_size",
                     box({"width": "400px", "display": "block"},
                         grown(box({})), grown(box({"width": "20px"})), grown(box({}, box({"height": "100%"}))),
                         grown(), grown(box({}), grid_template_columns="10px"),
                         grown(box({}), grid_template_columns="1fr")), (400, 300)))
    grid.append(case("empty_grid_auto_columns_stretch_into_minimum_width",
                     box({"width": "400px", "display": "block"},
                         *(grown(grid_template_columns=cols, min_width=mw)
                           for cols, mw in (("auto 1fr", "100px"), ("auto 1fr", "30%"),
                                            ("minmax(20px, auto) 2fr", "100px"), ("auto 20px", "100px"),
                                            ("auto minmax(150px, 1fr)", "100px"), ("min-content 1fr", "100px"),
                                            ("1fr 2fr", "100px")))), (400, 300)))
    # In a column of automatic height a grid's height is definite for its
    # rows only where its flex basis is or flexing changed it: at its own
    # maximum height its rows keep their content's sizes.
    column = lambda outer, **extra: box(dict({"flex-direction": "column"}, **outer),
                                        box(dict({"grid-template-rows": "minmax(30px, auto) 40px", "display": "grid"},
                                                 **{k.replace("_", "-"): v for k, v in extra.items()}),
                                            box({}, box({"height": "60px"})), box({})))
    grid.append(case("column_item_grid_rows_definite_where_flexed_or_basis_definite",
                     box({"width": "400px", "display": "block"},
                         column({}, max_height="94px"), column({}, max_height="94px", flex_basis="80px"),
                         column({}, max_height="94px", flex_basis="25%"),
                         column({"max-height": "60px"}, min_height="0"),
                         column({"max-height": "30px"}, min_height="43px", grid_template_rows="auto minmax(0, 1fr) 40px"),
                         column({"height": "300px"}, max_height="94px")), (400, 300)))
    # A percentage height passes an item's height on too, also through a
    # block: a ratio box at its end makes the rows sized again within a
    # maximum height.
    grid.append(case("rows_sized_again_for_ratio_boxes_under_percentage_heights",
                     box({"width": "400px", "display": "block"},
                         box({"max-height": "20px", "display": "grid"},
                             box({"height": "50%"}, box({}, box({"aspect-ratio": "2"}))),
                             box({"overflow": "hidden"}, box({"padding": "8px 10px 10px 5px",
                                                              "margin": "10px 4px 10px 10px"}))),
                         box({"max-height": "94px", "display": "grid"},
                             box({"overflow": "hidden", "grid-template-rows": "max-content 40px", "display": "grid"}),
                             box({"display": "block"},
                                 box({"max-height": "100%", "display": "grid"}, box({"aspect-ratio": "1"}))))),
                     (400, 300)))
    # A grid fitted to the room its area leaves keeps that width when ratio
    # items size its columns again from their rows: the columns may then
    # overflow it (its min-content width, found apart, still floors it).
    fitted = lambda cols: box({}, box({"grid-template-columns": "min-content", "display": "grid"},
                                      box({"justify-self": "start", "grid-template-columns": cols, "display": "grid"},
                                          box({}), box({"aspect-ratio": "3 / 2", "grid-row": "2"}),
                                          box({"height": "120px", "grid-row": "1 / 3"}))))
    grid.append(case("fitted_grid_keeps_its_width_when_ratio_rows_size_columns_again",
                     box({"width": "400px", "display": "block"},
                         fitted("2fr min-content minmax(20px, 1fr)"), fitted("2fr min-content 10px minmax(20px, 1fr)"),
                         box({}, box({"grid-template-columns": "1fr 2fr 1fr", "display": "grid"},
                                     box({"min-height": "150px"}),
                                     box({"min-width": "60px", "margin": "0 auto 10px 10px", "grid-template-columns": "1fr",
                                          "display": "grid"}, box({}), box({"aspect-ratio": "1"}))))), (400, 300)))
    # A flex row passes its height on only to the ratio boxes it stretches
    # (one its automatic margins hold leaves the rows as their content sized
    # them); a grid whose width comes from its content passes it on through
    # its flexible columns too.
    held = lambda item: box({"max-height": "5px", "display": "grid"},
                            box(item, box({}, box({"padding": "2px 5% 10px 0", "margin": "auto 5% 0 5%",
                                                   "aspect-ratio": "1"}))))
    grid.append(case("rows_sized_again_only_for_ratio_boxes_a_height_reaches",
                     box({"width": "400px", "display": "block"},
                         held({"min-height": "10px"}),
                         held({"height": "10%", "min-height": "10px", "align-self": "center"}),
                         box({"align-items": "end"},
                             box({"max-height": "5px", "display": "grid"},
                                 box({"min-height": "43px"}, box({"height": "60px"})),
                                 box({"grid-template-columns": "minmax(0, 1fr) max-content", "display": "grid"},
                                     box({}), box({}), box({"aspect-ratio": "1 / 2"}))))), (400, 300)))
    # A percentage height carried through a ratio makes an aligned item's
    # width follow its rows too; in rows of a fixed size the first column
    # pass already has their size, and the rows stay.
    grid.append(case("rows_sized_again_for_percentage_heights_through_ratios",
                     box({"width": "400px", "display": "block"},
                         box({}, box({"max-height": "94px", "margin": "10px 4px auto -3px", "display": "grid"},
                                     box({"min-height": "50%", "aspect-ratio": "1", "align-self": "center"}),
                                     box({"width": "60px", "aspect-ratio": "3 / 2"}))),
                         box({"max-height": "75px", "grid-template-rows": "minmax(30px, auto) 40px 40px",
                              "display": "grid"},
                             box({"padding": "2px 5% 5% 2px"}, measure=(5, 10, 16)), box({"aspect-ratio": "1"}))),
                     (400, 300)))
    # An item spanning no track of automatic minimum has no content-based
    # minimum: its content counts only from the content-sized minimums on,
    # by which time another spanning item has grown the shared track (one
    # of set width contributes that width from the start).
    spanning = lambda cols, first: box({}, box({"grid-template-columns": cols, "display": "grid"}, first,
                                              box({"width": "80px", "grid-column": "2 / span 2"})))
    grid.append(case("spanning_item_without_automatic_minimum_tracks",
                     box({"width": "400px", "display": "block"},
                         spanning("max-content min-content", box({"grid-column": "span 2"}, box({"width": "30px"}))),
                         spanning("min-content min-content",
                                  box({"grid-column": "span 2", "grid-template-columns": "auto minmax(30px, auto)",
                                       "display": "grid"})),
                         spanning("auto min-content", box({"grid-column": "span 2"}, box({"width": "30px"}))),
                         spanning("max-content min-content", box({"grid-column": "span 2", "width": "30px"}))),
                     (400, 300)))
    # A ratio item of set width under an explicit `stretch` takes its row's
    # height within its own limits only, not the minimum its ratio carries
    # over from the width; under `normal` the ratio keeps its height.
    set_width = lambda: box({"width": "60px", "aspect-ratio": "1 / 2"})
    grid.append(case("stretched_ratio_item_of_set_width_takes_its_row_height",
                     box({"width": "400px", "display": "block"},
                         *(box(dict({"height": "20px", "grid-template-rows": rows, "display": "grid"}, **align),
                               set_width(), box({}))
                           for rows in ("30px", "minmax(30px, auto) 40px 1fr")
                           for align in ({"align-items": "stretch"}, {}))), (400, 300)))
    # A wrapping column sizes a row's height at the row's fit-content width
    # and stretches the row to its line: the row's stretched items keep the
    # vertical margins of that width while the row keeps its height and they
    # their widths; a row whose height flexing changed, an item that grew, a
    # wrapping row and a leaf the old margins fit to its content take the
    # margins of the width they end at.
    wrapping = lambda row, *kids: box({"flex-direction": "column", "flex-wrap": "wrap"}, box(row, *kids))
    pct = {"margin": "5% auto 5% 10px"}
    flex.append(case("rows_in_wrapping_columns_stretch_by_margins_of_their_first_width",
                     box({"width": "400px", "display": "block"},
                         wrapping({"height": "50px"}, box(pct), box({"width": "20px"})),
                         wrapping({}, box({"margin": "5% auto -3px 10px"}), box({"height": "50px", "width": "20px"})),
                         wrapping({}, box({"margin": "5% 0 4px 0"}, box({"width": "10px", "height": "10px"})),
                                  box({"height": "30px", "width": "10px"})),
                         wrapping({}, box({"margin": "5% 0 4px 0"}, measure=(1, 10, 10))),
                         wrapping({"flex-wrap": "wrap"}, box({"margin": "5% auto 4px auto"})),
                         box({"flex-direction": "column", "flex-wrap": "wrap", "height": "60px"},
                             box({"height": "50%"}), box({"flex-grow": "1"}, box({"margin": "5% 4px 0 4px"}))),
                         wrapping({}, box({}, measure=(2, 20, 16)),
                                  box({"margin": "5% auto 10px -3px", "flex-grow": "1"}))), (400, 300)))
    # So do those of a percentage-wide row inside such a row, at its share
    # of the first width (100% and 50% of 12 px), and those of a wrapping
    # row whose only line is the one it had there: all its items fitted and
    # the old margins give the line the cross size it has now. Where the
    # line grew with the new margins or broke differently, the margins of
    # the final width hold.
    edge = lambda: box({"margin": "-3px 10px 5% -3px"})
    tall = lambda: box({"padding": "10px 5px 8px 0"})
    flex.append(case("nested_and_wrapping_rows_keep_margins_of_their_first_width",
                     box({"width": "400px", "display": "block"},
                         wrapping({}, box({"width": "100%"}, edge(), tall())),
                         wrapping({}, box({"width": "50%"}, edge(), tall())),
                         wrapping({"flex-wrap": "wrap"}, box({"width": "100%"}, edge(), tall())),
                         wrapping({}, box({"width": "100%", "flex-wrap": "wrap"}, edge(), tall())),
                         wrapping({"flex-wrap": "wrap"}, edge(), tall()),
                         wrapping({}, box({"width": "100%", "flex-wrap": "wrap"}, edge(), tall(),
                                          box({"width": "30%", "height": "7px"}))),
                         wrapping({"flex-wrap": "wrap"}, box({"margin": "5% 0 4px 0"}), tall()),
                         wrapping({"flex-wrap": "wrap"}, box({"margin": "5% auto 4px auto"}), tall()),
                         wrapping({"flex-wrap": "wrap"}, box({"margin": "5% 3px 4px 3px"}),
                                  box({"width": "4px", "height": "2px"}))), (400, 300)))
    # A row that grew inside such a row was as wide as its hypothetical
    # width there, where the items filled the first width: its stretched
    # items keep the margins of that (5% of 80 px), through two levels too.
    grown = lambda **extra: box(dict({"flex-grow": "1"}, **extra), box(sized(80, 40)),
                                box({"margin": "5% 0 5% 0"}))
    flex.append(case("grown_rows_keep_margins_of_their_first_width",
                     box({"width": "400px", "display": "block"},
                         box({"flex-direction": "column-reverse", "flex-wrap": "wrap"},
                             box({}, box({"flex-grow": "2"}, box({"flex-basis": "80px"}, measure=(8, 30, 10)),
                                         box({"margin": "5% auto 5% auto"})))),
                         wrapping({}, grown(), box(sized(20, 5))),
                         wrapping({}, box({"flex-grow": "1"}, grown())),
                         wrapping({}, grown(**{"flex-wrap": "wrap"})),
                         box({"flex-direction": "column", "flex-wrap": "wrap", "width": "50px"},
                             box({}, box({"min-width": "0"}, box(sized(80, 40, flex_shrink="0")),
                                         box({"margin": "5% 0 5% 0"}))))), (400, 300)))
    # A block in such a column passes its first width on to the rows it
    # holds, which filled it then (less its padding, their margins and at
    # their share of it): their stretched items keep those margins too.
    kept = lambda **extra: box(extra, box({"margin": "5% 4px -3px -3px"}), box({"min-height": "10px", "width": "30px"}))
    flex.append(case("rows_in_blocks_of_wrapping_columns_keep_margins_of_their_first_width",
                     box({"width": "400px", "display": "block"},
                         wrapping({"display": "block", "padding": "0 5px 0 3px"}, kept()),
                         wrapping({"display": "block"}, kept(width="50%", margin="0 0 0 10px")),
                         wrapping({"display": "block"}, kept(width="20px"))), (400, 300)))
    # A wrapping column with percentage padding that a column shrinks to its
    # maximum height breaks its lines there while its width is found, where
    # one with fixed padding keeps a single line (66 and 76 px against 60).
    shrunk = lambda align, padding: box(
        {"max-height": "75px", "flex-direction": "column", "align-items": align},
        box({"min-height": "0px", "padding": padding, "flex-direction": "column", "flex-wrap": "wrap"},
            box({}, measure=(5, 10, 16)), box({"width": "6px", "height": "70px"})))
    flex.append(case("wrapping_columns_with_percentage_padding_break_at_their_flexed_height",
                     box({"width": "400px", "display": "block"}, shrunk("center", "0 0 5% 10px"),
                         shrunk("flex-start", "0 0 20px 5%"), shrunk("center", "0 0 20px 10px")), (400, 300)))
    # A row's only item too wide for both its first width and its final one
    # shrank to fill the first: its stretched items keep the margins of that
    # (5% of 104 px, not of 107.5), unless it fits the final width.
    only = lambda margin, **extra: box({}, box(extra, box({"margin": margin}), box({}, measure=(5, 30, 10))))
    flex.append(case("only_items_that_shrank_keep_margins_of_their_first_width",
                     box({"width": "400px", "display": "block"},
                         box({"width": "104px", "flex-direction": "column-reverse", "flex-wrap": "wrap"},
                             box({"width": "110px"}), only("-3px -3px 5% 5%")),
                         box({"width": "104px", "flex-direction": "column", "flex-wrap": "wrap"},
                             box({"width": "150px"}), only("10% 0 0 0", **{"min-width": "0"}))), (400, 300)))
    # A wrapping row whose only line holds a baseline-aligned group is as it
    # was at its first width where that group and the old margins give the
    # line its height: its stretched items keep those margins too.
    grouped = lambda **extra: wrapping({"flex-wrap": "wrap"}, box({"margin": "5% 4px -3px -3px"}),
                                       box(dict({"align-self": "baseline"}, **extra)),
                                       box({"min-height": "10px", "width": "20px", "margin": "4px auto 4px -3px"}))
    flex.append(case("wrapping_rows_with_baseline_groups_keep_margins_of_their_first_width",
                     box({"width": "400px", "display": "block"},
                         grouped(), grouped(height="12px", width="5px")), (400, 300)))
    # A wrapping column whose width a row finds from its items first laid
    # them out while that width was unknown: their percentages of it were
    # automatic or 0 there (a 50% maximum width, a 5% padding, also of an
    # item of set width), and their rows keep the margins of that width.
    in_row = lambda *kids: box({}, box({"flex-direction": "column-reverse", "flex-wrap": "wrap"}, *kids))
    flex.append(case("rows_first_sized_while_their_column_width_is_found",
                     box({"width": "400px", "display": "block"},
                         in_row(box({"max-width": "50%"}, box({"margin": "5% 4px -3px 0"}))),
                         in_row(box({"padding": "8px 0 5px 5%"}, box({"margin": "5% 5% 5% auto"}),
                                    box({}, measure=(6, 10, 16)))),
                         in_row(box({"width": "80px", "max-width": "50%"}, box({"margin": "5% 4px -3px 0"}),
                                    box({"min-height": "94px"}))),
                         in_row(box({"width": "120px", "padding": "8px 0 5px 5%"}, box({"margin": "5% 5% 5% auto"}),
                                    box({}, measure=(6, 10, 16))))), (400, 300)))
    # A leaf whose percentage maximum width made it narrower at the first
    # width filled its line there with its content: it takes the margins of
    # the final width (98.84 px high, not 112), as where that maximum is set.
    flex.append(case("leaf_narrower_at_its_first_width_takes_its_final_margins",
                     box({"width": "400px", "display": "block"},
                         *[wrapping({}, box({"max-width": mw, "margin": f"{mt} -3px 4px auto"}, measure=(7, 20, 16)))
                           for mw, mt in (("25%", "5%"), ("25%", "20px"), ("100px", "5%"))]), (400, 300)))
    # A wrapping column's item whose ratio gives its width from its flexed
    # height keeps that width in a wider line: 22.5 px from a 45 px basis,
    # not the 30 px word it holds (its set minimum height keeps the basis).
    ratio_in_wide_line = lambda direction, height: box(
        dict({"flex-direction": direction, "flex-wrap": "wrap"}, **height),
        box({"min-height": "43px", "aspect-ratio": "1 / 2", "flex-basis": "45px", "align-self": "flex-start"},
            measure=(2, 30, 10)))
    flex.append(case("wrapping_column_keeps_the_width_a_ratio_gives",
                     box({"display": "block", "width": "400px"},
                         box({}, ratio_in_wide_line("column-reverse", {})),
                         box({}, ratio_in_wide_line("column", {"height": "100px"}))),
                     (400, 300)))
    # A wrapping row a wrapping column sized at its fit-content width keeps
    # the vertical margins of that width only while no ratio item in it has
    # flexed since: where one grew to 400 px, the box beside it is
    # stretched by the margins of the final width (780 px high, not 800);
    # beside a grown box whose height does not follow its width it keeps
    # them (60 px high under a 20 px top margin).
    flex.append(case("wrapping_row_that_flexed_takes_its_final_margins",
                     box({"display": "block", "width": "400px"},
                         box({"flex-direction": "column", "flex-wrap": "wrap"},
                             box({"flex-wrap": "wrap"}, box({"margin": "5% auto 0 0"}),
                                 box({"aspect-ratio": "1 / 2", "flex-grow": "2"}))),
                         box({"flex-direction": "column", "flex-wrap": "wrap"},
                             box({"flex-wrap": "wrap"}, box({"margin": "5% 0 5% -3px"}),
                                 box({"height": "60px"}), box({"flex-grow": "2"})))),
                     (400, 900)))
    # A column ratio item whose set height cannot resolve keeps its
    # content's min-content width as its automatic minimum, which a minimum
    # width of its own replaces: 94 px wide, not the 106 px its content asks.
    flex.append(case("own_minimum_width_replaces_a_ratio_item_content_floor",
                     box({"display": "block", "width": "400px"},
                         box({"max-height": "5px", "flex-direction": "column", "flex-wrap": "wrap"}, box({}),
                             box({"height": "50%", "min-width": "94px", "max-height": "30px",
                                  "padding": "8px 2px 5px 10px", "aspect-ratio": "1"},
                                 box({}, box({"min-width": "94px"}))))),
                     (400, 300)))
    # A wrapping column's min-content width takes its items' widths at the
    # heights their styles set: a row around a ratio box asks for the 10 px
    # its words need, not the 15 px its flexed 30 px height gives the box,
    # so the column shrinks to its 10 px container.
    flex.append(case("wrapping_column_min_content_ignores_flexed_heights",
                     box({"display": "block", "width": "400px"},
                         *(box({"width": "10px", "height": "0px"},
                               box({"flex-direction": "column", "flex-wrap": wrap},
                                   box({}, box({"aspect-ratio": "1 / 2"}, measure=(3, 10, 10)))))
                           for wrap in ("wrap-reverse", "wrap"))),
                     (400, 300)))
    # A line overflowing by less than a step centres its item in whole steps
    # from its physical start, cut towards zero, also where it is reversed:
    # a 43 px box in a 42.984375 px row-reverse stays at the row's left edge.
    overflowing = lambda direction, margin: box(
        {"max-width": "10px", "padding": "5px 0 8px 5px", "flex-direction": "column", "flex-wrap": "wrap",
         "align-content": "center"},
        box({"margin": margin, "aspect-ratio": "3 / 2", "flex-direction": direction, "justify-content": "center"},
            box({"min-width": "43px"})))
    flex.append(case("overflowing_line_centres_in_steps_from_its_physical_start",
                     box({"width": "400px", "display": "block"},
                         *[overflowing(d, m) for d in ("row-reverse", "row")
                           for m in ("5% -3px 4px auto", "5% -3px 4px 0")]), (400, 300)))
    # The width a ratio carries over from a maximum height caps a ratio
    # item's min-content contribution before an item that cannot shrink
    # holds it to its basis: a 60px basis stays 60 wide.
    capped = lambda **extra: box(dict({"max-height": "20px", "aspect-ratio": "1 / 2", "flex-shrink": "0",
                                       "flex-basis": "60px"},
                                      **{k.replace("_", "-"): v for k, v in extra.items()}))
    flex.append(case("unshrinkable_basis_outlasts_the_ratio_cap",
                     blk({},
                         box({"width": "20px"}, box({"margin": "5% 4px -3px 10px"}, capped(max_height="0px"))),
                         box({}, box({"max-width": "5px"}, box({}, capped(align_self="baseline")))),
                         box({}, box({"max-width": "5px"}, box({}, capped(align_self="flex-start"))))),
                     (400, 300)))
    # A column ratio item whose set height cannot resolve keeps its
    # content's min-content width as a floor of the width its flexed height
    # gives it: held to 0 high by its maximum, it is still 10 wide.
    unresolved_height = lambda **extra: box({"flex-direction": "column-reverse"},
                                            box(dict({"height": "10%", "aspect-ratio": "3 / 2"},
                                                     **{k.replace("_", "-"): v for k, v in extra.items()}),
                                                box({}, box({}, measure=(1, 10, 10)))))
    flex.append(case("column_ratio_item_of_unresolvable_height_keeps_its_content_width",
                     blk({},
                         unresolved_height(max_height="0px", align_self="flex-end"),
                         unresolved_height(max_height="0px", align_self="center"),
                         unresolved_height(align_self="flex-end")),
                     (400, 300)))
    # Under a percentage basis that cannot resolve, a column item's width is
    # fitted to its content without the height it sets: a growing ratio
    # child of a {height:45px;flex-basis:25%} row is then 0 wide, and so is
    # the row's content height.
    flex.append(case("column_item_of_unresolvable_basis_fits_its_width_without_its_height",
                     blk({},
                         *(box({"flex-direction": d, "align-items": a},
                               box({"height": "45px", "flex-basis": "25%"},
                                   box({"aspect-ratio": "2", "flex-grow": "2"})))
                           for d, a in (("column-reverse", "baseline"), ("column", "flex-start"),
                                        ("column", "stretch")))),
                     (400, 300)))
    # A column ratio item of set height that is not stretched fits its width
    # to its content, and its automatic minimum height is what the ratio
    # makes of that width: shrunk into a 94 px column, a 120px one around
    # five 20 px words stops at 100, overflowing (a stretched one at 120).
    flex.append(case("unstretched_column_ratio_item_keeps_the_minimum_of_its_fitted_width",
                     blk({},
                         *(box({"max-height": "94px", "flex-direction": d, "align-items": a},
                               box({"height": "120px", "aspect-ratio": "1"}, box({}, measure=(5, 20, 10))))
                           for d, a in (("column-reverse", "baseline"), ("column", "flex-start"),
                                        ("column", "center"), ("column-reverse", "stretch")))),
                     (400, 300)))
    return {"flex": flex, "block": block, "grid": grid, "absolute": absolute}


def formatting_context_cases():
    """The root, blocks that align their content, and absolutely positioned
    boxes aligned between their insets."""
    blk = lambda style, *kids, **kw: box(dict({"display": "block"}, **style), *kids, **kw)
    block, absolute = [], []
    # The root starts a formatting context: its children's margins stay inside it.
    block.append(case("root_keeps_its_children_margins",
                      blk({"width": "100px"}, blk({"height": "10px", "margin": "2px 0 3px"})), WIDE))
    block.append(case("root_keeps_its_children_margins_below_its_own",
                      blk({"margin": "5px 0 0"}, blk({"margin": "2px 0 0"}), blk({"height": "4px", "margin": "-1px 0 6px"})),
                      WIDE))
    # A block with align-content other than normal starts a formatting
    # context and aligns its content in the block axis.
    block.append(case("align_content_block_keeps_margins",
                      blk({}, blk({}, blk({"align-content": "center", "margin": "0 0 7px 0"}))), WIDE))
    for a in ["start", "end", "flex-start", "flex-end", "center", "stretch", "space-between", "space-around",
              "space-evenly"]:
        block.append(case(f"align_content_block_{a}",
                          blk({}, blk({"height": "50px", "align-content": a, "padding": "2px 0 3px"},
                                      blk({"height": "10px", "margin": "4px 0 1px"})),
                              blk({"height": "5px", "align-content": a}, blk({"height": "10px"})),
                              blk({"align-content": a, "min-height": "30px"}, box({"height": "6px"}, measure=(2, 10, 10))),
                              blk({"margin": "3px 0", "align-content": a}, blk({"margin": "4px 0 0"})),
                              blk({"align-content": a, "height": "20px"},
                                  box({"position": "absolute", "height": "5px", "width": "5px"}), blk({"height": "4px"}))),
                          WIDE))
    # An absolutely positioned box with both insets aligns inside the room
    # they leave.
    for a in ["start", "end", "flex-start", "flex-end", "center", "stretch", "baseline"]:
        abs_box = lambda extra: box(dict({"position": "absolute", "top": "23px", "bottom": "21px", "left": "5px",
                                          "right": "7px", "height": "12px", "width": "10px", "align-self": a,
                                          "justify-self": a}, **extra))
        absolute.append(case(f"both_insets_align_self_{a}",
                             blk({}, box({"height": "100px"}, abs_box({})),
                                 blk({"height": "100px"}, abs_box({"margin": "2px 3px 4px 1px"})),
                                 box({"display": "grid", "height": "0", "width": "0"}, abs_box({})),
                                 blk({"height": "60px"}, abs_box({"height": "auto", "width": "auto"}, )),
                                 blk({"height": "60px"}, box(dict({"position": "absolute", "top": "5px", "bottom": "5px",
                                                                   "align-self": a}), measure=(3, 10, 10)))),
                             WIDE))
    # Larger than the room its insets leave: kept within the containing block
    # joined with the room, stretched or not.
    absolute.append(case("both_insets_box_larger_than_its_room",
                         blk({}, blk({"height": "0", "width": "0"},
                                     box({"position": "absolute", "left": "5px", "right": "21px", "justify-self": "stretch",
                                          "min-width": "60px"}),
                                     box({"position": "absolute", "top": "23px", "bottom": "0", "align-self": "end",
                                          "height": "6px", "width": "4px"}),
                                     box({"position": "absolute", "top": "10px", "bottom": "0", "align-self": "start",
                                          "height": "12px", "width": "4px"}))),
                         WIDE))
    absolute.append(case("both_insets_align_items_of_the_parent",
                         blk({}, box({"height": "100px", "align-items": "center", "justify-items": "end"},
                                     box({"position": "absolute", "top": "23px", "bottom": "21px", "left": "0",
                                          "right": "0", "height": "12px", "width": "10px"})),
                             box({"display": "grid", "height": "100px", "align-items": "end", "justify-items": "center"},
                                 box({"position": "absolute", "top": "23px", "bottom": "21px", "left": "0",
                                      "right": "0", "height": "12px", "width": "10px"}))),
                         WIDE))
    # A height an absolutely positioned box takes from its content is no
    # definite size for the percentages inside it.
    pos = lambda style, *kids: box(dict({"position": "absolute"}, **style), *kids)
    absolute.append(case("content_height_is_not_definite_inside",
                         blk({"height": "200px"},
                             pos({"right": "31px"}, box({"height": "40px", "width": "5px"}),
                                 box({"height": "25%", "width": "5px"})),
                             pos({"left": "20px", "flex-direction": "column"}, box(sized(5, 40)),
                                 box({"flex-basis": "50%"}, box(sized(5, 5)))),
                             pos({"left": "40px", "flex-direction": "column", "gap": "10% 0"},
                                 box(sized(5, 20)), box(sized(5, 20))),
                             pos({"left": "60px", "display": "grid", "max-height": "13px"},
                                 blk({}, box({"min-height": "48px"}))),
                             pos({"left": "80px", "display": "grid", "grid-template-rows": "auto 25%"},
                                 box(sized(5, 40)), box({"height": "100%", "width": "5px"})),
                             pos({"left": "100px", "top": "0", "bottom": "0"}, box({"height": "25%", "width": "5px"}))),
                         WIDE))
    # An explicit `stretch` between both insets wins over a ratio.
    absolute.append(case("explicit_stretch_between_insets_beats_the_ratio",
                         blk({},
                             box({"display": "grid", "grid-template-rows": "minmax(30px, auto)"},
                                 pos({"left": "5px", "right": "7px", "justify-self": "stretch", "height": "25%",
                                      "aspect-ratio": "2"})),
                             blk({"height": "50px", "width": "100px"},
                                 pos({"left": "10%", "right": "20%", "justify-self": "stretch", "height": "20px",
                                      "aspect-ratio": "1 / 2"}),
                                 pos({"top": "5px", "bottom": "5px", "align-self": "stretch", "width": "10px",
                                      "aspect-ratio": "1"}))),
                         WIDE))
    # An aligned box larger than the room its insets leave in a scroll
    # container overflows from the edge the content starts at: the start,
    # or the end under a reversed flex direction or wrap.
    scroller = lambda style, *kids: box(dict({"width": "10px", "height": "10px", "overflow": "hidden"}, **style), *kids)
    across = lambda js: pos({"left": "23px", "right": "7px", "justify-self": js, "padding": "6px"})
    down = lambda al: pos({"top": "2px", "bottom": "7px", "align-self": al, "padding": "6px"})
    absolute.append(case("aligned_box_larger_than_its_room_in_a_scroll_container",
                         blk({},
                             scroller({"display": "block"}, across("stretch"), across("center")),
                             scroller({"display": "grid"}, down("center"), down("end")),
                             scroller({"flex-direction": "row-reverse"}, across("stretch"), down("end")),
                             scroller({"flex-wrap": "wrap-reverse"}, across("center"), down("start")),
                             scroller({"flex-direction": "column-reverse", "flex-wrap": "wrap-reverse"},
                                      across("end"), down("stretch")),
                             scroller({"flex-direction": "column", "overflow": "visible"}, across("stretch"))),
                         WIDE))
    # A ratio box explicitly stretched between insets that leave no room is
    # as high as the room, not as its ratio makes its set width.
    absolute.append(case("explicit_stretch_into_no_room_beats_the_ratio",
                         blk({},
                             *(box({"height": h},
                                   pos({"top": "23px", "bottom": "21px", "align-self": "stretch", "width": "45px",
                                        "aspect-ratio": "1"}))
                               for h in ("0px", "30px", "100px"))),
                         WIDE))
    # A ratio box of set width between both horizontal insets keeps its
    # content's min-content width unless an explicit `stretch` holds it
    # there; aligned to their start it keeps it also when its height is
    # stretched between vertical insets.
    zero_wide = lambda js, **extra: pos(dict({"left": "23px", "right": "20%", "justify-self": js, "width": "0px",
                                              "aspect-ratio": "1"},
                                             **{k.replace("_", "-"): v for k, v in extra.items()}),
                                        box({"width": "20px"}))
    absolute.append(case("ratio_box_of_set_width_between_insets_and_its_content",
                         blk({},
                             *(box({"height": "100px"}, zero_wide(js, **extra))
                               for js in ("stretch", "start", "center")
                               for extra in ({"height": "0px"}, {"height": "40px"}, {"top": "5px", "bottom": "5px"}))),
                         WIDE))
    # The width a ratio carries over from a height an explicit `stretch`
    # gives keeps the content's min-content width as its floor.
    absolute.append(case("explicit_stretch_through_ratio_keeps_the_content_floor",
                         blk({},
                             *(box({"height": h},
                                   box(dict({"position": "absolute", "top": "5px", "bottom": "0",
                                             "aspect-ratio": "1 / 2"}, **extra), measure=(3, 30, 10)))
                               for h in ("0px", "100px")
                               for extra in ({"align-self": "stretch"}, {"align-self": "stretch", "width": "0px"},
                                             {}))),
                         WIDE))
    # Between insets on both axes, a `normal` width of a ratio box whose
    # height an explicit `stretch` gives follows the ratio, floored by the
    # content's min-content width; it does not stretch too.
    both = {"position": "absolute", "left": "10px", "right": "20px", "top": "10px", "bottom": "20px"}
    absolute.append(case("normal_width_follows_an_explicitly_stretched_height",
                         blk({},
                             box({"width": "200px", "height": "100px"},
                                 *(box(dict(both, **extra)) for extra in (
                                     {"align-self": "stretch", "aspect-ratio": "2"},
                                     {"align-self": "stretch", "aspect-ratio": "1 / 2"},
                                     {"align-self": "stretch", "aspect-ratio": "4", "max-width": "100px"},
                                     {"aspect-ratio": "4"},
                                     {"align-self": "stretch", "justify-self": "stretch", "aspect-ratio": "1 / 2"}))),
                             box({}, box({"position": "absolute", "left": "10%", "right": "20%", "top": "5px",
                                          "bottom": "20%", "align-self": "stretch", "aspect-ratio": "1"},
                                         measure=(6, 30, 10)))),
                         WIDE))
    return {"block": block, "absolute": absolute}


def baseline_cases():
    """Items aligned by their first baselines, which they take from their
    first in-flow items, recursively, or from their first line of text."""
    blk = lambda style, *kids, **kw: box(dict({"display": "block"}, **style), *kids, **kw)
    row = lambda *kids, **extra: box(dict({"align-items": "baseline", "width": "300px"},
                                          **{k.replace("_", "-"): v for k, v in extra.items()}), *kids)
    tall = lambda: box({"width": "10px", "height": "40px"})
    flex, grid = [], []
    flex.append(case("baseline_from_a_nested_row", row(box({"height": "30px"}, box(sized(10, 10))), tall())))
    flex.append(case("baseline_from_text", row(box({"padding": "3px 0 0"}, measure=(2, 10, 10)),
                                               blk({"border": "2px"}, measure=(3, 20, 16)), tall())))
    flex.append(case("baseline_from_a_block_skips_empty_boxes",
                     row(blk({"padding": "4px"}, blk({"height": "6px"}), blk({"margin": "3px 0"}, box(sized(10, 5))),
                             box(sized(10, 20))), tall())))
    flex.append(case("baseline_of_an_empty_block_is_its_border_box",
                     row(blk({"height": "12px", "padding": "2px"}), blk({}, blk({"height": "6px"})), tall())))
    flex.append(case("baseline_from_a_column", row(box({"flex-direction": "column", "padding": "2px"},
                                                       box(sized(10, 8)), box(sized(10, 20))), tall())))
    flex.append(case("baseline_from_a_reversed_column",
                     row(box({"flex-direction": "column-reverse"}, box(sized(10, 8)), box(sized(10, 20))), tall())))
    flex.append(case("baseline_from_a_reversed_row",
                     row(box({"flex-direction": "row-reverse", "align-items": "flex-start"},
                             box(sized(10, 8)), box(sized(10, 20))), tall())))
    flex.append(case("baseline_from_an_aligned_first_item",
                     row(box({"height": "30px"}, box(sized(10, 10, align_self="flex-end"))),
                         box({"height": "30px", "align-items": "center"}, box(sized(10, 10))), tall())))
    flex.append(case("baseline_from_the_items_aligned_in_a_row",
                     row(box({"align-items": "baseline"}, box(sized(10, 10)), box({"margin-top": "6px"}, box(sized(10, 20)))),
                         tall())))
    flex.append(case("baseline_with_margins", row(box({"margin": "5px 0 2px"}, box({"padding-top": "3px"}, box(sized(10, 10)))),
                                                  box({"margin-top": "8px"}, box(sized(10, 4))), tall())))
    flex.append(case("baseline_from_a_grid",
                     row(box({"display": "grid", "grid-template-columns": "20px 20px", "row-gap": "5px"},
                             box({"height": "8px", "align-self": "end"}), box(sized(10, 14)), box(sized(10, 30))),
                         box({"display": "grid"}), tall())))
    flex.append(case("baseline_from_the_first_wrapped_line",
                     row(box({"flex-wrap": "wrap", "width": "25px"}, box(sized(20, 12)), box(sized(20, 7))), tall())))
    flex.append(case("baseline_skips_absolute_boxes",
                     row(box({}, box({"position": "absolute", "top": "25px", "height": "5px", "width": "5px"}),
                             box(sized(10, 10))), tall())))
    flex.append(case("baseline_in_wrapped_lines",
                     row(box(sized(100, 30), box(sized(10, 10))), box(sized(200, 60)), box(sized(30, 10), box(sized(10, 4))),
                         box(sized(60, 20), box(sized(10, 15))), flex_wrap="wrap", width="320px")))
    flex.append(case("baseline_stretch_and_centre_beside_it",
                     row(box({"align-self": "stretch"}, box(sized(10, 10))), box({"align-self": "center"}, box(sized(10, 4))),
                         box({}, box(sized(10, 15))), box(sized(10, 50)))))
    # Across a column, items align the left edges of their border boxes.
    flex.append(case("baseline_in_a_column_aligns_left_edges",
                     box({"flex-direction": "column", "align-items": "baseline"},
                         box({"margin": "10px 4px -3px 4px"}), box({}), box(sized(10, 5, margin_left="-2px")),
                         box({"flex-direction": "column-reverse", "align-items": "baseline"},
                             box({}), box({"margin": "auto 10px auto 5%"})))))
    flex.append(case("baseline_static_position_under_wrap_reverse",
                     row(box({"position": "absolute", "height": "10px", "width": "5px"}), flex_wrap="wrap-reverse")))
    flex.append(case("baseline_under_wrap_reverse",
                     row(box({}), box({}, measure=(3, 30, 16)), box({"margin-top": "5px"}, box(sized(10, 10))),
                         flex_wrap="wrap-reverse")))
    grid.append(case("baseline_in_grid_rows",
                     box({"display": "grid", "grid-template-columns": "50px 50px 50px", "align-items": "baseline"},
                         box({"height": "30px"}, box(sized(10, 10))), box(sized(10, 40)), box({"margin-top": "4px"}, measure=(1, 10, 10)),
                         box(sized(10, 5)), box({"align-self": "end"}, box(sized(10, 5))), box({"padding-top": "8px"}, box(sized(5, 5))))))
    grid.append(case("baseline_of_a_grid_item_from_its_grid",
                     box({"width": "200px", "align-items": "baseline"},
                         box({"display": "grid", "grid-template-columns": "20px 20px"},
                             box({"align-self": "center", "height": "10px"}), box({"height": "30px"}, box(sized(4, 12))),
                             box(sized(10, 10))),
                         box(sized(10, 40)))))
    # Negative margins may put the shared baseline above the line; a scroll
    # container's baseline stays within its border box.
    flex.append(case("baseline_above_the_line_and_in_scroll_containers",
                     box({"width": "300px", "flex-direction": "column"},
                         row(box({"margin": "-3px 4px 0 10px"})),
                         row(box({"margin": "4px -3px -3px -3px"})),
                         row(box({}), box({"height": "20px", "overflow": "hidden", "flex-grow": "2"},
                                         box({"padding": "25px 0 8px 2px"}))),
                         row(box({}), box({"overflow": "hidden"}, box({"margin": "-3px -3px -3px -3px"}))))))
    gridded = lambda style, *kids: box(dict({"display": "grid", "align-items": "baseline"}, **style), *kids)
    grid.append(case("baseline_of_spanning_items_and_percentage_heights",
                     box({"width": "400px", "flex-direction": "column", "align-items": "flex-start"},
                         # A spanning item shares the baseline of the row it starts in.
                         gridded({"grid-template-columns": "1fr 1fr"}, box({"grid-row": "1 / 3"}),
                                 box({"margin": "4px 0 -3px 0"})),
                         gridded({"grid-template-columns": "45px 40px"}, box({"grid-row": "span 2"}, measure=(7, 20, 10)),
                                 box({"padding": "5% 5px 8px 8px"})),
                         # A percentage height over intrinsic rows: an item with a
                         # baseline of its own shares it, an empty one keeps to the start.
                         gridded({"grid-template-columns": "20px 20px"}, box({"height": "30%", "padding": "2px 5px 5% 2px"}),
                                 box({"grid-column": "2"})),
                         gridded({"grid-template-columns": "20px 20px"}, box({}),
                                 box({"min-height": "50%", "padding": "5% 2px 8px 2px"}, box({}))),
                         gridded({"grid-template-columns": "40px 20px"},
                                 box({"height": "100%", "margin": "-3px 5% 0 auto"}, measure=(4, 20, 16)), box({})))))
    # A grid whose first row is empty takes its baseline from its first row
    # holding items.
    flex.append(case("baseline_of_a_grid_from_its_first_row_with_items",
                     row(box({}), box({"display": "grid"}, box({"margin": "5% 10px 4px -3px", "grid-row": "2"}),
                                      box(sized(10, 6, grid_row="2"))), tall())))
    # A wrapping column whose percentage flex basis cannot resolve in a
    # column of automatic height breaks its lines at its set height while its
    # width is found, is as tall as its longest line, and stretches its final
    # line into that width.
    words = lambda: (box({"height": "30px", "width": "7px"}), box({"height": "20px", "width": "8px"}),
                     box({"height": "15px"}))
    wrap_column = lambda outer, **extra: box(dict({"flex-direction": "column"}, **outer),
                                             box(dict({"flex-direction": "column", "flex-wrap": "wrap",
                                                       "flex-basis": "25%", "height": "40px"},
                                                      **{k.replace("_", "-"): v for k, v in extra.items()}),
                                                 *words()))
    flex.append(case("wrapping_column_of_unresolvable_percentage_basis_breaks_at_its_height",
                     box({"width": "400px", "display": "block"},
                         wrap_column({"align-items": "start"}), wrap_column({}),
                         wrap_column({"align-items": "start"}, height="25px", flex_basis="100%"),
                         wrap_column({"align-items": "center"}, min_height="45px"),
                         wrap_column({"align-items": "start"}, flex_grow="1", align_content="center")),
                     (400, 300)))
    # Laid out at the width those lines gave it, or stretched, such an item
    # breaks its lines afresh at the height it ends up with: a 10px one
    # holding an empty box and a 16 px high word is one line, 16 high.
    unresolved = lambda outer, **inner: box(dict({"flex-direction": "column"}, **outer),
                                            box(dict({"height": "10px", "flex-basis": "50%", "flex-wrap": "wrap",
                                                      "flex-direction": "column-reverse"},
                                                     **{k.replace("_", "-"): v for k, v in inner.items()}),
                                                box({}), box({}, measure=(6, 20, 16))))
    flex.append(case("wrapping_column_of_unresolvable_basis_breaks_afresh_at_its_final_height",
                     box({"width": "400px", "display": "block"},
                         unresolved({}), unresolved({"align-items": "flex-start"}),
                         unresolved({}, flex_direction="column"),
                         unresolved({"align-items": "flex-start"}, height="12px", flex_wrap="wrap-reverse")),
                     (400, 300)))
    # A column item's minimum width carried through its ratio into its
    # automatic minimum height is cut to 1/64 px as a percentage is: the
    # column centred in a 167 px row starts on the step below its centre.
    centred = lambda *kids: box({"align-self": "center", "flex-direction": "column"}, *kids)
    flex.append(case("column_item_minimum_width_through_ratio_is_cut_to_a_step",
                     box({"height": "167px"},
                         centred(box({"min-width": "94px", "aspect-ratio": "3 / 2"}),
                                 box({"position": "absolute", "top": "5px", "bottom": "21px",
                                      "align-self": "center"})),
                         centred(box({"min-width": "10px", "aspect-ratio": "3"}))),
                     (400, 300)))
    # So is its maximum width carried over: 10px through 3/2 caps the height
    # at 6.65625, and a wrapping column's line takes the 9.984375 px width
    # that height gives back, which a percentage padding inside resolves
    # against.
    capped_ratio = lambda: box({"max-width": "10px", "aspect-ratio": "3 / 2"}, box({"padding": "8px 8px 10px 5%"}))
    flex.append(case("column_item_maximum_width_through_ratio_is_cut_to_a_step",
                     box({"display": "block", "width": "400px"},
                         box({}, box({"flex-direction": "column", "flex-wrap": "wrap"}, capped_ratio())),
                         box({}, box({"flex-direction": "column"}, capped_ratio()))),
                     (400, 300)))
    # Under wrap-reverse a centred item, and centred lines that overflow,
    # start a whole 1/64 px step from the physical top, as in a line that
    # does not wrap reverse, although their offsets count from the bottom.
    reverse_wrap = lambda extra, *kids: box(dict({"flex-wrap": "wrap-reverse", "width": "100px"}, **extra), *kids)
    flex.append(case("wrap_reverse_centres_in_steps_from_the_physical_top",
                     box({"display": "block", "width": "400px"},
                         reverse_wrap({"height": "50px", "align-items": "center", "align-content": "center"},
                                      box(sized(10, 20.3)), box(sized(10, 5))),
                         reverse_wrap({"height": "51px", "align-items": "center"},
                                      box(sized(10, 20.3)), box(sized(10, 5))),
                         box({"max-width": "10px"},
                             box({"flex-wrap": "wrap-reverse", "align-content": "center"},
                                 box({"padding": "0 0 0 10px", "aspect-ratio": "3 / 2", "flex-grow": "2"}),
                                 box({"height": "100%", "margin": "-3px -3px 4px -3px"}, measure=(1, 20, 10)))),
                         box({"width": "60px"},
                             box({"max-height": "10px", "padding": "5% 2px 10px 10px", "border": "3px",
                                  "flex-grow": "1", "flex-wrap": "wrap-reverse", "align-content": "center"},
                                 box({"padding": "5% 2px 10px 5%"})))),
                     (400, 300)))
    # Negative margins can give a line's baseline-aligned group a negative
    # extent: the line is then empty, not negative, and the content aligned
    # in the container does not move its items down.
    flex.append(case("baseline_group_of_negative_extent_leaves_an_empty_line",
                     box({"display": "block", "width": "400px"},
                         box({}, box({"flex-wrap": "wrap", "align-content": "flex-end", "align-items": "baseline"},
                                     box({"margin": "-3px 5% -3px 10px"}))),
                         box({}, box({"flex-wrap": "wrap", "align-content": "flex-end", "align-items": "baseline"},
                                     box({"margin": "-3px 0 5% 0"}))),
                         box({"flex-wrap": "wrap-reverse", "align-content": "flex-end"},
                             box({"margin": "-3px -3px 0 auto", "align-self": "baseline"})),
                         box({}, box({"flex-wrap": "wrap", "align-items": "baseline"},
                                     box({}), box({"margin": "-3px -3px 5% 4px", "flex-basis": "45px"})))),
                     (400, 300)))
    # A grid item of set height is laid out at that height for its baseline:
    # its content stretches into it (an empty grid item's baseline is then
    # 20, not 0) and resolves percentages against it.
    baseline_grid = lambda *kids: box({"display": "grid", "grid-template-columns": "1fr 1fr",
                                       "align-items": "baseline", "width": "300px"}, *kids)
    grid.append(case("baseline_of_a_grid_item_of_set_height",
                     box({"display": "block", "width": "400px"},
                         baseline_grid(box({"padding": "8px 5px 5px 10px"}),
                                       box({"height": "20px", "display": "grid"}, box({}))),
                         baseline_grid(box({"height": "45px", "display": "grid",
                                            "grid-template-columns": "auto 40px"},
                                           box({}), box({"min-height": "5px"}, measure=(5, 30, 10))),
                                       box({})),
                         baseline_grid(box({"height": "80px"}, box({"max-height": "25%"})),
                                       box({}, measure=(7, 30, 10)))),
                     (400, 300)))
    # An item without a baseline whose percentage height follows only
    # percentage or fixed rows still shares its row's baseline: the rows
    # resolve against the height found, and so does the item.
    grid.append(case("percentage_rows_keep_a_percentage_item_in_the_baseline_group",
                     box({"display": "block", "width": "400px"},
                         *(box({"align-items": "baseline"},
                               box({"grid-template-rows": rows, "align-items": "baseline", "display": "grid"},
                                   box(item), box({"grid-column": "2 / span 2"})))
                           for rows, item in (("25% 40px minmax(0, 1fr)", {"height": "25%"}),
                                              ("25% 40px", {"min-height": "10%"}),
                                              ("25% 1fr", {"min-height": "25%", "height": "40px"}),
                                              ("auto 40px", {"height": "25%"})))),
                     (400, 300)))
    # While a content-sized grid sizes its rows, a percentage row behaves
    # as an automatic one, so such an item sets no baseline for it: the
    # text beside a 6 px box is shimmed down only once the row resolves
    # (its row stays 16 px high, not 22).
    grid.append(case("percentage_row_takes_no_shim_from_a_percentage_item",
                     box({"display": "block", "width": "400px"},
                         *(box({}, box({"grid-template-columns": "auto auto", "grid-template-rows": rows,
                                        "align-items": "baseline", "display": "grid"},
                                       box({}, measure=(2, 10, 16)), box({"max-height": "10%", "border": "3px"}),
                                       *kids))
                           for rows, kids in (("25%", ()), ("25% minmax(20px, 1fr)", ()),
                                              ("25%", (box({"height": "30px"}),))))),
                     (400, 300)))
    # A wrapping column's width from its content holds the group its
    # baseline-aligned items make by lining up their left edges.
    baseline_column = lambda *kids, **extra: box(dict({"flex-direction": "column-reverse", "flex-wrap": "wrap",
                                                       "align-items": "baseline"},
                                                      **{k.replace("_", "-"): v for k, v in extra.items()}), *kids)
    flex.append(case("wrapping_baseline_column_holds_the_shared_left_edge",
                     box({"display": "block", "width": "400px"},
                         box({}, baseline_column(box({"margin": "4px 4px 0 -3px"}), box({}))),
                         box({}, baseline_column(box({}), box({"margin": "auto -3px 0 4px"}))),
                         box({"height": "60px", "flex-direction": "column-reverse", "flex-wrap": "wrap-reverse"},
                             baseline_column(box({}), box({"min-width": "43px", "margin": "4px 0 4px -3px"}),
                                             flex_basis="80px", flex_direction="column", flex_wrap="wrap-reverse"),
                             box({}))),
                     (400, 300)))
    return {"flex": flex, "grid": grid}


def grid_sizing_cases():
    """Grid sizing: a percentage row gap of a content-sized grid, and a
    wrapping column item in a row of set height."""
    grid = []
    # A percentage row gap counts 0 while a content-sized grid finds its
    # height, and is resolved against that height for placement.
    grid.append(case("percentage_row_gap_of_a_content_height",
                     box({"width": "300px", "align-items": "flex-start"},
                         box({"display": "grid", "row-gap": "10%", "width": "50px"}, box({}), box(sized(10, 10))),
                         box({"display": "grid", "gap": "25% 5px", "grid-template-columns": "20px 20px", "width": "60px"},
                             box(sized(10, 20)), box({}), box(sized(10, 16)), box({"grid-row": "span 2"}, box(sized(5, 30)))),
                         box({"display": "grid", "row-gap": "10%", "height": "50px", "width": "50px"}, box({}),
                             box(sized(10, 10))))))
    # Rows sized again against the height found take the gap's share of it.
    grid.append(case("percentage_row_gap_with_percentage_rows",
                     box({"width": "300px", "align-items": "flex-start"},
                         box({"display": "grid", "grid-template-rows": "auto 25%", "gap": "10% 0", "width": "20px"},
                             box({}), box(sized(10, 40))),
                         box({"position": "absolute", "left": "50px", "display": "grid",
                              "grid-template-rows": "minmax(10px, auto)", "gap": "10% 10%"},
                             box(sized(10, 40)), box({})))))
    # A ratio item sizes the rows again within the height the first pass
    # found: the percentage gap is resolved against it there too.
    grid.append(case("percentage_row_gap_in_rows_sized_again_for_a_ratio",
                     box({"width": "300px", "align-items": "flex-start"},
                         box({"display": "grid", "grid-template-rows": "minmax(10px, auto)", "gap": "10% 0"},
                             box({"height": "40px"}), box({"aspect-ratio": "2"}), box({"height": "20px"})),
                         box({"position": "absolute", "left": "50px", "display": "grid",
                              "grid-template-rows": "auto 25%", "gap": "10% 0"},
                             box({}), box({"min-height": "48px", "aspect-ratio": "2"})))))
    # A ratio grid sizes its rows with a percentage gap of the ratio's height
    # and places them with the gap of the height the content gave it.
    grid.append(case("percentage_row_gap_of_a_ratio_grid_outgrown_by_its_content",
                     box({"width": "300px", "align-items": "flex-start"},
                         box({"aspect-ratio": "1 / 2", "display": "grid", "gap": "10% 10%"},
                             box({}), box({"min-height": "48px"}), box({"height": "10px"})),
                         box({"width": "20px", "aspect-ratio": "1", "display": "grid", "gap": "10% 10%"},
                             box({}), box({"min-height": "48px"}), box({"height": "10px"})),
                         box({"position": "absolute", "left": "100px", "aspect-ratio": "1 / 2", "display": "grid",
                              "gap": "10% 0"},
                             box({}), box({"min-height": "48px"})))))
    # A ratio item spanning several columns, one of them flexible, has no
    # automatic minimum in a grid of known width: its columns do not follow
    # its rows, which a maximum height then leaves as the content sized them.
    held = lambda cols, **item: box({"max-height": "20px", "grid-template-columns": cols, "display": "grid"},
                                    box({"max-width": "5px", "overflow": "hidden"}, measure=(4, 20, 10)),
                                    box(dict({"aspect-ratio": "2"},
                                             **{k.replace("_", "-"): v for k, v in item.items()})))
    grid.append(case("ratio_item_spanning_a_flexible_column_leaves_the_rows_unheld",
                     box({"display": "block", "width": "400px"},
                         held("auto 1fr 1fr", grid_column="span 2", justify_self="end"),
                         held("auto minmax(20px, 1fr) min-content", grid_column="span 2", justify_self="start"),
                         held("auto 1fr 1fr", justify_self="end"),
                         held("auto min-content min-content", grid_column="span 2", justify_self="end")),
                     (400, 300)))
    # An automatic column whose base size is off the 1/64 px steps (a
    # flexible share of a min-content width: 26.6667) grows to its growth
    # limit exactly, and stretches from there to the grid's width: 120 and
    # 400, not 119.99 and 399.99.
    off_steps = lambda: box({"grid-template-columns": "2fr 1fr", "display": "grid"},
                            box({}, measure=(4, 20, 10)),
                            box({"margin": "10px 10px 4px auto", "grid-column": "span 2"}))
    grid.append(case("automatic_column_off_the_steps_reaches_its_limit",
                     box({"display": "block", "width": "400px"},
                         box({"grid-template-columns": "auto 1fr", "display": "grid", "width": "125px"},
                             off_steps(), box({"display": "block"}, box({"max-width": "0px", "margin": "0 auto"}))),
                         box({"grid-template-columns": "auto", "display": "grid"}, off_steps()),
                         box({"grid-template-columns": "auto 1fr", "display": "grid"}, box({}, off_steps()))),
                     (400, 300)))
    # A grid in a column finds its width from its content as if its height
    # were not known: the ratio items' rows are not stretched into the
    # height found for it first (120 wide, not 270).
    ratio_pair = lambda **extra: box(dict({"display": "grid"},
                                          **{k.replace("_", "-"): v for k, v in extra.items()}),
                                     box({"aspect-ratio": "1 / 2"}),
                                     box({"aspect-ratio": "3 / 2"}, measure=(5, 20, 16)))
    grid.append(case("grid_in_a_column_finds_its_width_before_its_height",
                     box({"display": "block", "width": "400px"},
                         box({"flex-direction": "column"}, ratio_pair(align_self="flex-start")),
                         box({"flex-direction": "column-reverse"}, ratio_pair(align_self="baseline")),
                         box({"flex-direction": "column"},
                             box({"display": "grid", "align-self": "center"}, box({"aspect-ratio": "1 / 2"}),
                                 box({}, box({"aspect-ratio": "3 / 2"}, measure=(5, 20, 16)))))),
                     (400, 300)))
    # A column stretches its children to its own width whatever their
    # heights, so the height a grid row gives it reaches a ratio box only
    # through percentages: the rows a maximum height holds keep what the
    # content gave (200 px, not 94; 156, not 150), flexed children or not.
    held_column = lambda held, column, *kids: box(
        {"max-height": held, "display": "grid"}, box(dict({"flex-direction": "column"}, **column), *kids))
    tall_row = lambda style: box(style, box({"min-height": "150px"}), box({"aspect-ratio": "2"}))
    grid.append(case("column_passes_its_height_only_to_percentages",
                     box({"display": "block", "width": "400px"},
                         held_column("94px", {"min-height": "60px"}, box({"aspect-ratio": "2"})),
                         held_column("94px", {"min-height": "60px", "flex-direction": "column-reverse"},
                                     box({"aspect-ratio": "2", "flex-grow": "1"})),
                         held_column("94px", {"min-height": "60px"}, box({"aspect-ratio": "2", "height": "50%"})),
                         held_column("94px", {"min-height": "60px", "align-items": "flex-start"},
                                     box({"aspect-ratio": "2", "flex-grow": "1"})),
                         held_column("150px", {"min-height": "0", "border": "3px"}, tall_row({})),
                         held_column("150px", {"min-height": "0", "border": "3px"},
                                     tall_row({"min-height": "0", "flex-grow": "1"})),
                         held_column("150px", {"min-height": "0", "border": "3px"}, tall_row({"height": "50%"}))),
                     (400, 300)))
    # Where only a flexible column's automatic minimum is sized from
    # content, a ratio item's own minimum width is its contribution there,
    # so its columns do not follow its rows and a maximum height holds them
    # not (the row beside it is 200 px); without it the rows are sized
    # again within the 43 px.
    grid.append(case("own_minimum_width_keeps_a_flexible_column_off_the_rows",
                     box({"display": "block", "width": "400px"},
                         *(box({"max-height": "43px", "grid-template-columns": "1fr auto auto", "display": "grid"},
                               box({}), box(dict({"min-height": "10%", "aspect-ratio": "2", "grid-row": "1"}, **extra)))
                           for extra in ({"min-width": "20px"}, {}))),
                     (400, 300)))
    # Without flexible tracks to take what is left, the free space fills
    # the runs of tracks with the least room per track first: a pair of
    # rows with 18 px of room each is full before the row beside it, which
    # takes its whole 31 px (not a third of the 67 px free), and a pair with
    # 38 px each before a row of 55 px.
    sharing = lambda b_margin: box(
        {}, box({"grid-template-columns": "40px 25%", "display": "grid"},
                box({"min-height": "60px", "padding": "8px 5% 2px 0", "border": "3px", "grid-row": "1 / 3"},
                    measure=(5, 20, 16)),
                box({"margin": b_margin, "overflow": "hidden"}, measure=(3, 10, 16)), box({"grid-row": "1 / 3"})))
    grid.append(case("free_space_fills_the_least_room_per_track_first",
                     box({"display": "block", "width": "400px"},
                         sharing("-3px 5% 5% 10px"), sharing("-3px 5% 0 10px"),
                         box({}, box({"display": "grid", "height": "141px"},
                                     box({"grid-row": "span 2", "min-height": "20px"}, box({"height": "96px"})),
                                     box({"min-height": "5px"}, box({"height": "60px"}))))),
                     (400, 300)))
    # A percentage row of a height not yet known acts as automatic: the room
    # a content-sized grid's minimum height leaves stretches it too before
    # the ratio item in it gives the column its width (6.5 px of row, 13 px
    # of column).
    grid.append(case("percentage_row_takes_the_room_a_minimum_height_leaves",
                     box({"display": "block", "width": "400px"},
                         *(box({}, box({"min-height": "43px", "grid-template-rows": rows, "display": "grid"},
                                       box({"aspect-ratio": "2"})))
                           for rows in ("25% minmax(30px, auto)", "auto minmax(30px, auto)"))),
                     (400, 300)))
    # An item spanning flexible columns grows each to its factor's share in
    # 1/64 px steps, what one cuts carried on to the next: the 2fr column of
    # a 10 px item over `2fr 1fr` is 6.65625 px, not 6.6667, which moves the
    # ratio box holding the grid to a step.
    spanned_fr = lambda: box({"border": "3px", "grid-template-columns": "2fr 1fr minmax(0, 1fr)", "display": "grid"},
                             box({}), box({"width": "60px"}),
                             box({"width": "20px", "max-width": "10px", "grid-column": "1 / 3"}))
    grid.append(case("spanned_flexible_columns_share_in_steps",
                     box({"display": "block", "width": "400px"},
                         box({"height": "45px", "margin": "-3px 0 5% auto", "aspect-ratio": "1 / 2"},
                             box({}, box({"min-width": "25%"}), spanned_fr())),
                         box({}, box({"width": "13px"}), spanned_fr())),
                     (400, 300)))
    # A ratio carries a leaf's minimum height over to its width in 1/64 px
    # steps: half of an 11.046875 px minimum counts 5.515625, so the column
    # it sits in is 1/128 px narrower than the exact product gives.
    grid.append(case("ratio_carries_a_minimum_height_in_steps",
                     box({"margin": "4px 10px 10px 10px", "grid-template-columns": "25%",
                          "justify-items": "center", "display": "grid"},
                         box({"max-width": "25%", "margin": "auto -3px 5% 10px", "grid-column": "2 / span 2"},
                             box({"display": "grid"},
                                 box({"min-height": "50%", "margin": "-3px auto 4px 10px", "aspect-ratio": "1 / 2",
                                      "align-self": "center"}),
                                 box({"padding": "10px 10px 5% 5px", "border": "3px", "margin": "-3px 10px -3px auto",
                                      "aspect-ratio": "2"}, measure=(1, 10, 10)),
                                 box({}, measure=(5, 10, 10)), box({"grid-column": "span 2"})))), (400, 300)))
    # The second column pass wraps a column-wrap item at its row's height.
    grid.append(case("wrapping_column_item_wraps_at_its_row",
                     box({},
                         box({"display": "grid", "grid-template-rows": "30px 30px"},
                             box({"flex-direction": "column-reverse", "flex-wrap": "wrap-reverse"},
                                 box({"min-height": "54px", "width": "75px"}), box({"width": "15px"}))),
                         box({"display": "grid", "grid-template-rows": "40px"},
                             box({"flex-direction": "column", "flex-wrap": "wrap"},
                                 box(sized(20, 30)), box(sized(10, 20)), box(sized(5, 5)))))))
    return {"grid": grid}


def main():
    groups = {"flex": flex_cases(), "absolute": absolute_cases(), "block": block_cases(), "grid": grid_cases()}
    for extra in (reduced_cases(), formatting_context_cases(), baseline_cases(), grid_sizing_cases()):
        for name, cases in extra.items():
            groups[name] += cases
    for name, cases in groups.items():
        names = [c["name"] for c in cases]
        assert len(names) == len(set(names)), name
        (HERE / "cases" / f"{name}.json").write_text(json.dumps(cases, indent=1) + "\n")
        print(f"{name}: {len(cases)} cases")


if __name__ == "__main__":
    main()

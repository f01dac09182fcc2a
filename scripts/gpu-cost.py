#!/usr/bin/env python3
"""The GPU cost of a LedgerGrid frame on paper: texture reads and arithmetic per pixel of each pass's
compiled fragment program, times the pixels the pass draws, and the frame time that gives on two
reference GPUs at their published peak rates.

    gpu-cost.py FOLDER            the texts in FOLDER, as build/tests/glsl_program_texts writes them
    gpu-cost.py --collect TOOL    TOOL (build/tests/glsl_program_texts) writes the texts first
    --pieces-a-tile N             debris pieces listed per 16x16 tile, averaged over the frame's tiles
    --check                       fails unless every pass of the table was found and counted, its
                                  pixels match the fragments its draws shaded (draws.txt) and the
                                  count is right on planted programs

Each fragment text is compiled by the Khronos front end to SPIR-V under OpenGL semantics
(glslangValidator -G, inputs, outputs and uniforms given locations and bindings automatically), every
loop whose trip count is a constant is marked for unrolling, and spirv-opt unrolls it and optimises
(--loop-unroll -O: inlining, constant folding, dead code); then the main function's instructions are
counted. Every instruction counts once, both sides of a branch included (an upper bound where a
branch is uniform, the cost of a divergent branch otherwise). A loop left (its trip count depends
on the data) is multiplied by the count this script states for it; a program with a loop of no stated
count is an error.

Counting rules: a read is one image sample, fetch or gather (textureGather's four texels are one
read). Arithmetic is counted per scalar component of the result (a vec4 multiply is 4): conversions,
float and integer arithmetic, comparisons, selects, bit operations, derivatives and the GLSL.std.450
functions; a dot product of n components counts n; a multiply followed by an add counts 2 (a GPU fuses
many of them into one FMA, so the arithmetic side is an upper estimate). Transcendentals (sin, cos,
tan and the inverse ones, exp, log, their base-2 forms, pow, sqrt, inversesqrt, division, and the one
inside length, distance, normalize and smoothstep) are counted apart as special operations and weigh 4
arithmetic operations each: the special-function units run at a quarter of the FP32 rate.

Pixel counts follow the frame as the framework sizes it (frame/fx_base.cpp FieldSizeFor,
pipeline/render_scale.cpp at "Auto", bodies/physics_field.* kGradientPad, the 16-pixel tiles of the
main pass and the debris render), for an input as large as the output; --check compares them with
the fragments the passes' draws shaded in the frames the texts come from.
"""

import argparse
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

FRONT_END = "glslangValidator"

# Opcodes of SPIR-V 1.0 that the count looks at.
OP_EXT_INST_IMPORT, OP_EXT_INST = 11, 12
OP_TYPE_BOOL, OP_TYPE_INT, OP_TYPE_FLOAT, OP_TYPE_VECTOR, OP_TYPE_MATRIX = 20, 21, 22, 23, 24
OP_FUNCTION, OP_FUNCTION_END = 54, 56
OP_LOOP_MERGE, OP_LABEL, OP_BRANCH, OP_BRANCH_CONDITIONAL, OP_SWITCH = 246, 248, 249, 250, 251
OP_DOT = 148
READS = set(range(87, 95)) | {95, 96, 97, 98}  # image samples, fetch, gathers, read
ARITHMETIC = (set(range(109, 117)) | set(range(126, 149)) | set(range(154, 158)) | set(range(164, 206)) |
              set(range(207, 216)))
OP_FDIV, OP_FREM, OP_FMOD = 136, 140, 141
SPECIAL_OPCODES = {OP_FDIV, OP_FREM, OP_FMOD}
# GLSL.std.450: transcendentals, one special per component; and functions worth more than one operation.
STD450_SPECIAL = set(range(13, 33))  # Sin .. InverseSqrt
STD450_POW = 26
STD450_LENGTH, STD450_DISTANCE, STD450_NORMALIZE, STD450_SMOOTHSTEP = 66, 67, 69, 49
STD450_WEIGHT = {46: 2, 43: 2, 44: 2, 45: 2, 49: 4, 68: 3, 71: 3}  # mix, clamps, smoothstep, cross, reflect
SPECIAL_WEIGHT = 4
# Other instructions whose first two operands are a result type and id: constants, variable, load,
# shuffle, construct, extract, insert, extended instruction, phi.
TYPED_RESULTS = {41, 42, 43, 44, 46, 59, 61, 79, 80, 81, 82, OP_EXT_INST, 245}

# Data-dependent loops, in the order their headers appear: how many times each body runs per pixel.
# The still tiles scan the reveal texels a 16-pixel tile's bilinear reads can blend, one more on each
# side: the reveal is drawn at the main pass's size, so 16 + 3 rows and columns.
STILL_TILE_SPAN = 16 + 3


def loop_counts(name, pieces_a_tile):
    """(counts, why) for the program's loops left after unrolling, or None when none is stated."""
    if name == "still tiles":
        return [STILL_TILE_SPAN, STILL_TILE_SPAN], "%d x %d reveal texels a tile" % (STILL_TILE_SPAN,
                                                                                     STILL_TILE_SPAN)
    if name.startswith("debris draw, tiles with pieces"):
        return [pieces_a_tile, pieces_a_tile], "%.2f floor shadows and %.2f pieces a tile" % (pieces_a_tile,
                                                                                            pieces_a_tile)
    if name == "debris draw, tiles with floor shadows":
        return [pieces_a_tile], "%.2f floor shadows a tile" % pieces_a_tile
    if name == "debris simulation":
        # A newborn piece's search for its place, which ends at the first that fits.
        return [24], "at most 24 tries for a newborn's place"
    return None


def compile_fragment(path, folder):
    """The optimised SPIR-V words of one fragment text, its constant loops unrolled."""
    base = os.path.join(folder, os.path.basename(path))
    run = lambda command: subprocess.run(command, capture_output=True, text=True, check=True)
    run([FRONT_END, "-G", "--aml", "--amb", "-S", "frag", "-o", base + ".spv", path])
    # Every loop is marked for unrolling; spirv-opt unrolls those whose trip count it can work out.
    assembly = run(["spirv-dis", "--raw-id", base + ".spv"]).stdout
    assembly = re.sub(r"(OpLoopMerge %\d+ %\d+) None", r"\1 Unroll", assembly)
    with open(base + ".spvasm", "w") as out:
        out.write(assembly)
    run(["spirv-as", "--target-env", "spv1.0", base + ".spvasm", "-o", base + ".marked.spv"])
    # The front end's OpenGL uniforms (a bool among them) fail the validator's Vulkan-minded rules.
    run(["spirv-opt", "--skip-validation", "--loop-unroll", "-O", base + ".marked.spv", "-o", base + ".opt.spv"])
    with open(base + ".opt.spv", "rb") as binary:
        data = binary.read()
    return struct.unpack("<%dI" % (len(data) // 4), data)


def instructions(words):
    at = 5  # after the header
    while at < len(words):
        count, opcode = words[at] >> 16, words[at] & 0xFFFF
        yield opcode, words[at + 1:at + count]
        at += count


class Counts:
    def __init__(self):
        self.reads = self.arithmetic = self.special = 0.0

    def add(self, other, times):
        self.reads += other.reads * times
        self.arithmetic += other.arithmetic * times
        self.special += other.special * times

    def alu(self):
        """Arithmetic in FP32 operation slots, specials weighed."""
        return self.arithmetic + SPECIAL_WEIGHT * self.special


def count_program(words, loop_multipliers):
    """Counts of one program's entry function; loop_multipliers: per loop left, in header order, or
    None. Raises ValueError for a loop with no count."""
    components = {}  # type id -> scalar components
    types = {}  # value id -> type id, for the widths of dot products and lengths
    std450 = None
    blocks, order, block = {}, [], None
    in_function = False
    for opcode, operands in instructions(words):
        if opcode in (OP_TYPE_BOOL, OP_TYPE_INT, OP_TYPE_FLOAT):
            components[operands[0]] = 1
        elif opcode == OP_TYPE_VECTOR:
            components[operands[0]] = operands[2]
        elif opcode == OP_TYPE_MATRIX:
            components[operands[0]] = operands[2] * components.get(operands[1], 1)
        elif opcode == OP_EXT_INST_IMPORT:
            name = struct.pack("<%dI" % (len(operands) - 1), *operands[1:]).split(b"\0")[0]
            if name == b"GLSL.std.450":
                std450 = operands[0]
        elif opcode == OP_FUNCTION:
            in_function = True
        elif opcode == OP_FUNCTION_END:
            in_function = False
        elif in_function and opcode == OP_LABEL:
            block = {"counts": Counts(), "next": [], "merge": None}
            blocks[operands[0]] = block
            order.append(operands[0])
        elif in_function and block is not None:
            tally(block, opcode, operands, components, types, std450)
        if opcode in READS or opcode in ARITHMETIC or opcode in TYPED_RESULTS:
            types[operands[1]] = operands[0]
    # The data-dependent loops left: the blocks reachable from a header without passing its merge.
    headers = [label for label in order if blocks[label]["merge"] is not None]
    if headers and loop_multipliers is None:
        raise ValueError("%d loop(s) of unknown trip count and no count stated" % len(headers))
    if loop_multipliers is not None and len(headers) != len(loop_multipliers):
        raise ValueError("%d loop(s) left, %d counts stated" % (len(headers), len(loop_multipliers)))
    times = {label: 1.0 for label in order}
    for header, multiplier in zip(headers, loop_multipliers or []):
        merge, seen, stack = blocks[header]["merge"], {header}, [header]
        while stack:
            for successor in blocks[stack.pop()]["next"]:
                if successor != merge and successor not in seen:
                    seen.add(successor)
                    stack.append(successor)
        for label in seen:
            times[label] *= multiplier
    total = Counts()
    for label in order:
        total.add(blocks[label]["counts"], times[label])
    return total


def tally(block, opcode, operands, components, types, std450):
    counts = block["counts"]
    if opcode == OP_LOOP_MERGE:
        block["merge"] = operands[0]
    elif opcode == OP_BRANCH:
        block["next"].append(operands[0])
    elif opcode == OP_BRANCH_CONDITIONAL:
        block["next"].extend(operands[1:3])
    elif opcode == OP_SWITCH:
        block["next"].extend([operands[1]] + list(operands[3::2]))
    elif opcode in READS:
        counts.reads += 1
    elif opcode == OP_EXT_INST and operands[2] == std450:
        width = components.get(operands[0], 1)
        function = operands[3]
        if function == STD450_POW:
            counts.special += 2 * width
            counts.arithmetic += width
        elif function in STD450_SPECIAL:
            counts.special += width
        elif function in (STD450_LENGTH, STD450_DISTANCE, STD450_NORMALIZE):
            # The argument's components: a dot product (and a subtraction, a scaling) and one square root.
            argument = components.get(types.get(operands[4]), 1)
            counts.arithmetic += argument * (2 if function != STD450_LENGTH else 1)
            counts.special += 1
        else:
            counts.arithmetic += STD450_WEIGHT.get(function, 1) * width
            if function == STD450_SMOOTHSTEP:
                counts.special += width
    elif opcode in ARITHMETIC:
        width = components.get(operands[0], 1)
        if opcode == OP_DOT:
            width = components.get(types.get(operands[2]), 1)
        if opcode in SPECIAL_OPCODES:
            counts.special += width
        else:
            counts.arithmetic += width


# ---- the frame: passes, their programs and the pixels they draw -------------------------------------

FIELD_WIDTH, TALLEST_FIELD = 480, 1920
GRADIENT_PAD = 4
TILE = 16
AUTO_PIXELS = 3840 * 2160
BIG_OUTPUT_PIXELS = 4000000
DEBRIS_PIECES = 96
ATLAS = (384, 256)
LEAF_PAPER_SHAPE = 2


def rounded(value):
    """C++'s std::round of a positive value: halves away from zero."""
    return int(math.floor(value + 0.5))


def frame_sizes(width, height, render_scale=None):
    """The targets a frame of an output this size draws into, with "Render_Scale" at "Auto" or at the
    scale given."""
    field_height = rounded(FIELD_WIDTH * height / width)
    field = (FIELD_WIDTH, max(16, field_height)) if field_height <= TALLEST_FIELD else \
        (max(16, rounded(TALLEST_FIELD * width / height)), TALLEST_FIELD)
    c = math.sqrt(AUTO_PIXELS / (width * height))
    scale = render_scale or (c if c < 0.92 else 1.0)
    render = (max(16, rounded(width * scale)), max(16, rounded(height * scale)))
    tiles = lambda size: math.ceil(size[0] / TILE) * math.ceil(size[1] / TILE)
    return {
        "output": width * height,
        "input": min(width, render[0]) * min(height, render[1]) if scale < 1 else width * height,
        "field": field[0] * field[1],
        "gradients": (field[0] + 2 * GRADIENT_PAD) * (field[1] + 2 * GRADIENT_PAD),
        "render": render[0] * render[1],
        "main tiles": tiles(render),
        "debris tiles": tiles((width, height)),
        "blit": width * height if scale < 1 else 0,
        "big": render[0] * render[1] > BIG_OUTPUT_PIXELS,
    }


def main_variant(studio, reveal, still=False):
    """A selector of LedgerGrid's main program built for a state (Volume 3D off; the inertia's form
    follows the output's size)."""
    def select(program, sizes):
        defines = program["defines"]
        if program["name"] != "main variant" or "Cell_W" not in program["text"]:
            return False
        if still:
            return defines.get("FX_STILL_TILE") == "1"
        inertia_field = "1" if sizes["big"] else "0"
        return (defines.get("FX_STILL_TILE", "0") == "0" and defines.get("FX_MAKE_3D") == str(studio) and
                defines.get("FX_MOTION_REVEAL") == str(reveal) and defines.get("FX_VOLUME_3D") == "0" and
                defines.get("FX_GENERIC_INERTIA") == "1" and defines.get("FX_INERTIA_FIELD") == inertia_field)
    # The frames the texts come from draw LedgerGrid's main pass by any of its programs.
    select.drawn_by = lambda drawn: drawn["name"] in ("main", "main variant") and "Cell_W" in drawn["text"]
    return select


def named(name):
    select = lambda program, sizes: program["name"] == name
    select.drawn_by = lambda drawn: drawn["name"] == name
    return select


# Bytes a pass moves through memory: its targets written once and each texture it samples read once
# in full (what no cache saves), by the formats the passes make (RGBA8 and RG16F 4 bytes a texel,
# RGBA16F 8, RGBA32F 16). The input is RGBA8 at the output's size; the fields are RGBA16F at the field
# size, the mask pass's and the horizontal blur's RG16F.
def field_reads(s, *texels):
    return sum(texels) * s["field"]


# (pass, selector, pixels drawn a frame, bytes moved a frame, {frame: share of its pixels drawn}).
# Frames: D defaults; S Person + Motion + Studio 3D with every main tile moving; T the same with two
# thirds of the tiles still (the benchmark's scene), drawn by the still tiles' program; L Person +
# Debris 1 in Leaf Paper.
ALL_FIELD_FRAMES = {"D": 1, "S": 1, "T": 1, "L": 1}
PASSES = [
    ("stabilise", named("stabilise"), lambda s: s["input"],
     lambda s: 4 * s["output"] + 12 * s["input"], {"S": 1, "T": 1, "L": 1}),
    ("reveal", named("reveal"), lambda s: s["input"], lambda s: 12 * s["input"], {"S": 1, "T": 1}),
    ("mask and motion", named("mask and motion"), lambda s: s["field"],
     lambda s: 4 * s["output"] + field_reads(s, 4, 8, 8), ALL_FIELD_FRAMES),
    ("horizontal blur", named("horizontal blur"), lambda s: s["field"], lambda s: field_reads(s, 4, 4),
     ALL_FIELD_FRAMES),
    ("vertical blur and smoothing", named("vertical blur and smoothing"), lambda s: s["field"],
     lambda s: field_reads(s, 4, 4, 8, 8), ALL_FIELD_FRAMES),
    ("physics gradients", named("physics gradients"), lambda s: s["gradients"],
     lambda s: field_reads(s, 8, 8) + 16 * s["gradients"], ALL_FIELD_FRAMES),
    ("physics", named("physics"), lambda s: s["field"],
     lambda s: field_reads(s, 8, 8, 8, 8, 8) + 16 * s["gradients"], ALL_FIELD_FRAMES),
    ("inertia (above 4 Mpx)", named("inertia"), lambda s: s["field"] if s["big"] else 0,
     lambda s: field_reads(s, 8, 8) if s["big"] else 0, ALL_FIELD_FRAMES),
    ("still-tile marks", named("still tiles"), lambda s: s["main tiles"],
     lambda s: 4 * s["input"] + 4 * s["main tiles"], {"S": 1, "T": 1}),
    ("main, defaults", main_variant(0, 0), lambda s: s["render"],
     lambda s: 8 * s["render"] + field_reads(s, 8, 8, 8, 8), {"D": 1, "L": 1}),
    ("main, Person + Motion + Studio 3D", main_variant(1, 1), lambda s: s["render"],
     lambda s: 12 * s["render"] + field_reads(s, 8, 8, 8, 8), {"S": 1, "T": 1 / 3}),
    ("main, still tiles", main_variant(0, 0, still=True), lambda s: s["render"],
     lambda s: 8 * s["render"], {"T": 2 / 3}),
    ("blit (below full scale)", named("blit"), lambda s: s["blit"], lambda s: 4 * s["render"] + 4 * s["blit"]
     if s["blit"] else 0, {"D": 1, "S": 1, "T": 1, "L": 1}),
    # In place of the blit where the main pass kept some of the input: the render, what it kept (RGBA8)
    # and its shares (RGBA16F) at the render size, the host's input at the output's.
    ("blit with the full-size input (something kept)", named("blit with the full-size input"),
     lambda s: s["blit"], lambda s: (4 + 4 + 8) * s["render"] + 4 * s["output"] + 4 * s["blit"]
     if s["blit"] else 0, {}),
    ("debris simulation (4 draws)", named("debris simulation"), lambda s: 4 * DEBRIS_PIECES,
     lambda s: 4 * 4 * 16 * DEBRIS_PIECES + 4 * 16 * DEBRIS_PIECES, {"L": 1}),
    ("debris atlas", named("debris atlas"), lambda s: ATLAS[0] * ATLAS[1], lambda s: 8 * ATLAS[0] * ATLAS[1],
     {"L": 1}),
    ("debris piece views", named("debris piece views"), lambda s: DEBRIS_PIECES * 8,
     lambda s: 16 * 8 * DEBRIS_PIECES + 64 * DEBRIS_PIECES, {"L": 1}),
    ("debris bin", named("debris bin"), lambda s: s["debris tiles"], lambda s: 32 * s["debris tiles"], {"L": 1}),
    ("debris draw, Leaf Paper", named("debris draw, tiles with pieces, shape %d" % LEAF_PAPER_SHAPE),
     lambda s: s["output"], lambda s: 8 * s["output"] + 4 * ATLAS[0] * ATLAS[1], {"L": 1}),
]
DRAWS_A_FRAME = {"debris simulation (4 draws)": 4}
# The debris render draws its tiles by kind, each kind with its own program, over one viewport.
PASSES[-1][1].drawn_by = lambda drawn: drawn["name"].startswith("debris draw, ") and "all pieces" not in drawn["name"]
# The render scales the texts' frames use: "Auto" and, for the small output, "75%".
TEXT_RENDER_SCALES = (None, 0.75)
FRAMES = [("D", "defaults"), ("S", "Person + Motion + Studio 3D, every tile moving"),
          ("T", "Person + Motion + Studio 3D, 2/3 of tiles still"), ("L", "Person + Debris 1, Leaf Paper")]
OUTPUTS = [(1920, 1080), (3840, 2160)]

# Published figures: texture units x boost clock (texels a second), FP32 lanes x boost clock (one
# operation a lane a clock, an FMA counted once), memory bandwidth in bytes a second.
GPUS = [
    ("Intel Iris Xe 96 EU", 48 * 1.30e9, 768 * 1.30e9, 68.3e9),
    ("NVIDIA GeForce RTX 3060", 112 * 1.777e9, 3584 * 1.777e9, 360e9),
]


def read_programs(folder):
    programs = []
    with open(os.path.join(folder, "programs.txt"), encoding="utf-8") as listing:
        for line in listing:
            if not line.strip():
                continue
            name, _, fragment = line.rstrip("\n").split("\t")
            with open(os.path.join(folder, fragment), encoding="utf-8") as text:
                source = text.read()
            defines = {}
            for key, value in re.findall(r"^#define (FX_[A-Z0-9_]+) (\S+)", source, re.M):
                defines.setdefault(key, value)  # the first: a later one sits under #ifndef
            programs.append({"name": name, "fragment": fragment, "text": source, "defines": defines})
    return programs


def cost_table(folder, pieces_a_tile):
    """One row per pass found: its label, frames, note and, per output, (program name, counts, pixels,
    bytes); and the problems met."""
    programs = read_programs(folder)
    problems, rows, compiled = [], [], {}
    with tempfile.TemporaryDirectory() as scratch:
        for label, select, pixels, traffic, frames in PASSES:
            row = {"label": label, "frames": frames, "note": "", "at": {}}
            for size in OUTPUTS:
                sizes = frame_sizes(*size)
                chosen = {p["fragment"]: p for p in programs if select(p, sizes)}
                if len(chosen) != 1:
                    problems.append("%s at %dx%d: %d programs match" % (label, size[0], size[1], len(chosen)))
                    continue
                program = next(iter(chosen.values()))
                key = (program["fragment"], program["name"])
                if key not in compiled:
                    compiled[key] = None
                    try:
                        words = compile_fragment(os.path.join(folder, program["fragment"]), scratch)
                        stated = loop_counts(program["name"], pieces_a_tile)
                        compiled[key] = (count_program(words, stated[0] if stated else None),
                                         stated[1] if stated else "")
                    except subprocess.CalledProcessError as error:
                        problems.append("%s (%s): %s" % (label, program["fragment"], error.stderr.strip()))
                    except ValueError as error:
                        problems.append("%s (%s): %s" % (label, program["fragment"], error))
                if compiled[key] is None:
                    continue
                counts, row["note"] = compiled[key]
                row["at"][size] = (program["name"], counts, pixels(sizes), traffic(sizes))
            if row["at"]:
                rows.append(row)
    return rows, problems


def pass_ms(counts, pixels, traffic, gpu):
    """A pass's time at peak rates: the busiest of the texture units, the arithmetic lanes and memory."""
    _, texel_rate, lane_rate, bandwidth = gpu
    return 1e3 * max(pixels * counts.reads / texel_rate, pixels * counts.alu() / lane_rate, traffic / bandwidth)


def by_size(row, cell):
    """A cell of each output, one value when both are the same."""
    values = [cell(*row["at"][size]) if size in row["at"] else "-" for size in OUTPUTS]
    return values[0] if len(set(values)) == 1 else " / ".join(values)


def print_tables(rows, pieces_a_tile):
    print("Per pixel of each pass's fragment program (1920x1080 / 3840x2160 where they differ), "
          "and what it draws a frame at Render Scale Auto")
    print()
    print("| Pass | Program | Reads / px | Arithmetic / px | Special / px | 1920x1080 px | 3840x2160 px |")
    print("|---|---|---|---|---|---|---|")
    for row in rows:
        print("| %s | %s | %s | %s | %s | %s | %s |" % (
            row["label"] + (" (%s)" % row["note"] if row["note"] else ""),
            by_size(row, lambda name, *_: name),
            by_size(row, lambda _, counts, *__: "%.0f" % counts.reads),
            by_size(row, lambda _, counts, *__: "%.0f" % counts.arithmetic),
            by_size(row, lambda _, counts, *__: "%.0f" % counts.special),
            *("{:,}".format(row["at"][size][2]) if size in row["at"] else "-" for size in OUTPUTS)))
    print()
    print("Frames: millions of reads and of arithmetic slots (specials x%d), MB moved, and the time at "
          "the GPUs' peak rates (each pass the slowest of its reads, arithmetic and memory), ms" % SPECIAL_WEIGHT)
    print()
    print("| Frame | Output | M reads | M arithmetic | MB | %s |" % " | ".join("%s ms" % gpu[0] for gpu in GPUS))
    print("|---|---|---|---|---|" + "---|" * len(GPUS))
    for letter, title in FRAMES:
        for size in OUTPUTS:
            reads = alu = moved = 0.0
            times = [0.0] * len(GPUS)
            for row in rows:
                if letter not in row["frames"] or size not in row["at"]:
                    continue
                share = row["frames"][letter]
                _, counts, pixels, traffic = row["at"][size]
                reads += share * pixels * counts.reads
                alu += share * pixels * counts.alu()
                moved += share * traffic
                for index, gpu in enumerate(GPUS):
                    times[index] += pass_ms(counts, share * pixels, share * traffic, gpu)
            print("| %s | %dx%d | %.1f | %.1f | %.0f | %s |" % (
                title, size[0], size[1], reads / 1e6, alu / 1e6, moved / 1e6, " | ".join("%.2f" % t for t in times)))
    print()
    print("GPUs at peak: " + "; ".join("%s %.1f Gtexel/s, %.0f G FP32 operations/s, %.1f GB/s" %
                                       (g[0], g[1] / 1e9, g[2] / 1e9, g[3] / 1e9) for g in GPUS) +
          ". Debris: %.2f pieces a tile." % pieces_a_tile)


def check_sizes(folder):
    """Problems found comparing each pass's pixels with the fragments its draws shaded in the frames
    the texts come from (draws.txt): at each output drawn there, a pass's pixels a draw at one of the
    render scales in use must be among its draws' fragment counts, and every pass must be met."""
    texts = {}
    for program in read_programs(folder):
        texts[program["fragment"]] = program["text"]
    drawn = {}  # (width, height) -> [{"name", "text", "fragments"}]
    with open(os.path.join(folder, "draws.txt"), encoding="utf-8") as listing:
        for line in listing:
            size, name, fragment, fragments = line.rstrip("\n").split("\t")
            width, height = (int(n) for n in size.split("x"))
            drawn.setdefault((width, height), []).append(
                {"name": name, "text": texts.get(fragment, ""), "fragments": int(fragments)})
    problems = []
    for label, select, pixels, *_ in PASSES:
        met = False
        for size, draws in sorted(drawn.items()):
            counts = {d["fragments"] for d in draws if select.drawn_by(d)}
            if not counts:
                continue
            expected = {pixels(frame_sizes(*size, scale)) // DRAWS_A_FRAME.get(label, 1)
                        for scale in TEXT_RENDER_SCALES} - {0}
            if not expected:
                continue
            if expected & counts:
                met = True
            else:
                problems.append("%s at %dx%d: %s pixels a draw here, its draws shaded %s" % (
                    label, size[0], size[1], " or ".join(map(str, sorted(expected))),
                    ", ".join(map(str, sorted(counts)))))
        if not met and label not in (problem.split(" at ")[0] for problem in problems):
            problems.append("%s: no draw of it in the texts' frames to compare its pixels with" % label)
    return problems


def self_test():
    """The count on planted programs: a constant loop of reads unrolled to its trip count, a vec4
    operation counted per component, a loop of the data's count refused without a stated count."""
    head = "#version 410 core\nuniform sampler2D picture;\nuniform int taps;\nout vec4 colour;\n"
    constant = head + ("void main() {\n  vec4 sum = vec4(0.0);\n"
                       "  for (int i = 0; i < 9; ++i)\n"
                       "    sum += texelFetch(picture, ivec2(gl_FragCoord.xy) + ivec2(i, 0), 0);\n"
                       "  colour = sum * sum;\n}\n")
    data = head + ("void main() {\n  vec4 sum = vec4(0.0);\n"
                   "  for (int i = 0; i < taps; ++i) sum += texelFetch(picture, ivec2(i, 0), 0);\n  colour = sum;\n}\n")
    wrong = []
    with tempfile.TemporaryDirectory() as folder:
        for name, text in (("constant", constant), ("data", data)):
            with open(os.path.join(folder, name + ".frag"), "w") as out:
                out.write(text)
        try:
            counts = count_program(compile_fragment(os.path.join(folder, "constant.frag"), folder), None)
        except ValueError as error:
            wrong.append("constant loop: %s" % error)
            counts = Counts()
        if counts.reads != 9:
            wrong.append("constant loop: %g reads, not 9" % counts.reads)
        if counts.arithmetic < 4 * 9:  # nine vec4 sums at least (the unrolled fetch positions add more)
            wrong.append("constant loop: %g arithmetic, below 36" % counts.arithmetic)
        words = compile_fragment(os.path.join(folder, "data.frag"), folder)
        try:
            count_program(words, None)
            wrong.append("a loop of the data's count was counted without a stated count")
        except ValueError:
            pass
        if count_program(words, [5]).reads != 5:
            wrong.append("a loop stated to run 5 times did not read 5 times")
    for line in wrong:
        print("self-test: " + line)
    return not wrong


def run(folder, pieces_a_tile, check):
    rows, problems = cost_table(folder, pieces_a_tile)
    print_tables(rows, pieces_a_tile)
    counted = {row["label"] for row in rows if len(row["at"]) == len(OUTPUTS)}
    missing = [label for label, *_ in PASSES if label not in counted]
    empty = [row["label"] for row in rows if any(at[1].reads <= 0 for at in row["at"].values())]
    for line in problems:
        print("problem: " + line)
    for label in missing:
        print("missing: " + label)
    for label in empty:
        print("no read counted: " + label)
    if check:
        sizes = check_sizes(folder)
        for line in sizes:
            print("pixels: " + line)
        counting = self_test()
        print("check: %d passes, %d counted at both outputs; the count on planted programs %s" %
              (len(PASSES), len(counted), "right" if counting else "wrong"))
        print("check: the pixels of %d passes against the fragments their draws shaded: %d problems" %
              (len(PASSES), len(sizes)))
        return 1 if problems or missing or empty or sizes or not counting else 0
    return 0


def main():
    parser = argparse.ArgumentParser(description="GPU cost of a LedgerGrid frame from its programs' SPIR-V")
    parser.add_argument("--collect", metavar="TOOL")
    parser.add_argument("--pieces-a-tile", type=float, default=0.83)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("folder", nargs="?")
    args = parser.parse_args()
    if args.collect:
        with tempfile.TemporaryDirectory() as folder:
            collected = subprocess.run([args.collect, folder], stdout=subprocess.DEVNULL)
            if collected.returncode != 0:
                print("%s failed (%d)" % (args.collect, collected.returncode))
                return 1
            return run(folder, args.pieces_a_tile, args.check)
    if not args.folder:
        parser.error("no folder")
    return run(args.folder, args.pieces_a_tile, args.check)


if __name__ == "__main__":
    sys.exit(main())

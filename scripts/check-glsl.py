#!/usr/bin/env python3
"""Checks program texts with the Khronos reference GLSL front end (glslangValidator) as GLSL 4.10.

Every text must open with "#version 410 core", and each program's two stages (.vert and .frag) must
compile and link in glslangValidator, which also matches the vertex outputs with the fragment inputs.
A warning is printed and does not fail the check.

    check-glsl.py FOLDER                 the texts in FOLDER, as glsl_program_texts writes them
    check-glsl.py --collect TOOL         TOOL writes the texts into a scratch folder first
    check-glsl.py --self-test            planted programs: GLSL 4.10 passes, anything later fails
"""

import argparse
import os
import subprocess
import sys
import tempfile

VERSION_LINE = "#version 410 core"
VALIDATOR = "glslangValidator"


def validate(vertex, fragment):
    """(errors, warnings) of one program: lines of the front end's report, and of the version check."""
    for path in (vertex, fragment):
        with open(path, encoding="utf-8") as text:
            first = text.readline().rstrip("\n")
        if first != VERSION_LINE:
            return ['%s: first line is "%s", not "%s"' % (os.path.basename(path), first, VERSION_LINE)], []
    run = subprocess.run([VALIDATOR, "-l", vertex, fragment], capture_output=True, text=True)
    lines = [line.strip() for line in (run.stdout + run.stderr).splitlines()]
    errors = [line for line in lines if line.startswith("ERROR")]
    warnings = [line for line in lines if line.startswith("WARNING")]
    if run.returncode != 0 and not errors:
        errors = ["%s exited with %d" % (VALIDATOR, run.returncode)] + [line for line in lines if line]
    return errors, warnings


def check_folder(folder):
    """Checks every program the folder's programs.txt lists; 1 on any error."""
    with open(os.path.join(folder, "programs.txt"), encoding="utf-8") as listing:
        programs = [line.rstrip("\n").split("\t") for line in listing if line.strip()]
    if not programs:
        print("no program texts in " + folder)
        return 1
    failed = warned = 0
    for name, vertex, fragment in programs:
        errors, warnings = validate(os.path.join(folder, vertex), os.path.join(folder, fragment))
        for line in errors + warnings:
            print("%s (%s, %s): %s" % (name, vertex, fragment, line))
        failed += bool(errors)
        warned += bool(warnings)
    texts = len({file for _, vertex, fragment in programs for file in (vertex, fragment)})
    print("%d programs, %d distinct stage texts: %d rejected, %d with warnings" %
          (len(programs), texts, failed, warned))
    return 1 if failed else 0


def collect_and_check(tool):
    with tempfile.TemporaryDirectory() as folder:
        collected = subprocess.run([tool, folder])
        if collected.returncode != 0:
            print("%s failed (%d)" % (tool, collected.returncode))
            return 1
        return check_folder(folder)


def self_test():
    """The checker on planted programs: each 4.20-or-later use, each other version line and a stage
    interface mismatch are caught."""
    vertex = VERSION_LINE + "\nlayout(location = 0) in vec2 corner;\nout vec2 uv;\n" \
        "void main() { uv = corner; gl_Position = vec4(corner, 0.0, 1.0); }\n"
    head = VERSION_LINE + "\nin vec2 uv;\nout vec4 colour;\nuniform sampler2D picture;\n"
    cases = [
        ("plain", vertex, head + "void main() { colour = texture(picture, uv); }\n", True),
        ("binding", vertex, VERSION_LINE + "\nin vec2 uv;\nlayout(binding = 0) uniform sampler2D bound;\n"
         "out vec4 colour;\nvoid main() { colour = texture(bound, uv); }\n", False),
        ("levels", vertex, head + "void main() { colour = vec4(float(textureQueryLevels(picture))); }\n", False),
        ("barrier", vertex, head + "void main() { memoryBarrier(); colour = vec4(uv, 0.0, 1.0); }\n", False),
        ("halves", vertex, head + "void main() { colour = vec4(float(packHalf2x16(uv))); }\n", False),
        ("later version", vertex, "#version 450 core" + head[len(VERSION_LINE):] +
         "void main() { colour = vec4(uv, 0.0, 1.0); }\n", False),
        ("undeclared", vertex, head + "void main() { colour = nowhere; }\n", False),
        ("interface", vertex, VERSION_LINE + "\nin vec3 uv;\nout vec4 colour;\n"
         "void main() { colour = vec4(uv, 1.0); }\n", False),
    ]
    wrong = []
    with tempfile.TemporaryDirectory() as folder:
        for name, vertex_text, fragment_text, valid in cases:
            paths = []
            for suffix, text in (("vert", vertex_text), ("frag", fragment_text)):
                paths.append(os.path.join(folder, "%s.%s" % (name.replace(" ", "_"), suffix)))
                with open(paths[-1], "w") as out:
                    out.write(text)
            errors, _ = validate(*paths)
            if valid == bool(errors):
                wrong.append("%s: %s" % (name, "; ".join(errors) if errors else "not rejected"))
    for line in wrong:
        print("self-test: " + line)
    print("self-test: %d planted programs, %d judged wrongly" % (len(cases), len(wrong)))
    return 1 if wrong else 0


def main():
    parser = argparse.ArgumentParser(description="program texts against GLSL 4.10 (glslangValidator)")
    parser.add_argument("--collect", metavar="TOOL")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("folder", nargs="?")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if args.collect:
        return collect_and_check(args.collect)
    if not args.folder:
        parser.error("no folder")
    return check_folder(args.folder)


if __name__ == "__main__":
    sys.exit(main())

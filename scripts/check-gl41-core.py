#!/usr/bin/env python3
"""Checks that every GL command and enum the C++ sources name is in OpenGL 4.1 core.

The answer comes from the Khronos registry (gl.xml): the commands and enums the "gl" features up to
4.1 require, less what the core profile removes, in version order. The sources are read as text
(comments and literals left out), so the check does not depend on how GL is loaded. A command or
enum of an extension alone passes only in a file that asks for that extension by name (an optional
path behind a run-time check); everything else outside 4.1 core fails.

    check-gl41-core.py [--registry gl.xml] DIR...   the check; exit 1 on any name outside 4.1 core
    check-gl41-core.py --self-test [--registry gl.xml]
"""

import argparse
import os
import re
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

DEFAULT_REGISTRY = "/usr/share/khronos-api/gl.xml"
TARGET_VERSION = (4, 1)
SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp")

COMMAND_PATTERN = re.compile(r"\bgl[A-Z]\w*")
ENUM_PATTERN = re.compile(r"\bGL_[A-Z0-9_]+\b")
# Comments and literals, left out of the scan; string literals are kept aside for extension names.
LEXEMES = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


class Registry:
    def __init__(self, path):
        root = ElementTree.parse(path).getroot()
        self.commands = {node.findtext("proto/name") for node in root.iter("command") if node.find("proto") is not None}
        self.enums = {node.get("name") for block in root.findall("enums") for node in block.findall("enum")}
        self.core = set()  # names in the core profile of the target version
        self.introduced = {}  # name -> the first gl version that requires it
        self.removed = {}  # name -> the gl version whose core profile removes it
        features = [f for f in root.findall("feature") if f.get("api") == "gl"]
        features.sort(key=lambda f: tuple(int(n) for n in f.get("number").split(".")))
        for feature in features:
            version = tuple(int(n) for n in feature.get("number").split("."))
            for block in feature:
                profile = block.get("profile")
                if profile not in (None, "core"):
                    continue
                names = [item.get("name") for item in block if item.tag in ("command", "enum")]
                if block.tag == "require":
                    for name in names:
                        self.introduced.setdefault(name, version)
                        if version <= TARGET_VERSION:
                            self.core.add(name)
                elif block.tag == "remove":
                    for name in names:
                        self.removed.setdefault(name, version)
                        if version <= TARGET_VERSION:
                            self.core.discard(name)
        self.extensions = {}  # name -> the extensions that define it for desktop GL
        for extension in root.iter("extension"):
            if "gl" not in (extension.get("supported") or "").split("|"):
                continue
            for block in extension.findall("require"):
                if block.get("api") not in (None, "gl"):
                    continue
                for item in block:
                    if item.tag in ("command", "enum"):
                        self.extensions.setdefault(item.get("name"), set()).add(extension.get("name"))

    def known(self, name):
        return name in self.commands or name in self.enums

    def why_not_core(self, name):
        version = self.introduced.get(name)
        if version and version > TARGET_VERSION:
            return "OpenGL %d.%d, not 4.1" % version
        if name in self.removed and self.removed[name] <= TARGET_VERSION:
            return "removed from the core profile in OpenGL %d.%d" % self.removed[name]
        if name in self.extensions:
            return "only in " + ", ".join(sorted(self.extensions[name]))
        return "in no OpenGL version"


def scan(text):
    """The code without comments and literals, and the contents of its string literals."""
    strings = []

    def blank(match):
        lexeme = match.group(0)
        if lexeme.startswith('"') or lexeme.startswith('R"'):
            strings.append(lexeme)
        return re.sub(r"[^\n]", " ", lexeme)  # keeps line numbers

    return LEXEMES.sub(blank, text), "\n".join(strings)


def source_files(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for folder, _, names in os.walk(path):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, name)


def check(registry, paths):
    """(faults, optional uses, names checked): each fault and use 'file:line: name: reason'."""
    faults, optional, checked = [], [], set()
    for path in source_files(paths):
        with open(path, encoding="utf-8", errors="replace") as source:
            code, strings = scan(source.read())
        for number, line in enumerate(code.split("\n"), 1):
            for match in list(COMMAND_PATTERN.finditer(line)) + list(ENUM_PATTERN.finditer(line)):
                name = match.group(0)
                if not registry.known(name):
                    continue  # a macro of the loader or the code, not a GL name
                checked.add(name)
                if name in registry.core:
                    continue
                where = "%s:%d: %s" % (path, number, name)
                asked = sorted(e for e in registry.extensions.get(name, ()) if '"%s"' % e in strings)
                if asked and registry.introduced.get(name) is None:
                    optional.append("%s: only where the context has %s" % (where, asked[0]))
                else:
                    faults.append("%s: %s" % (where, registry.why_not_core(name)))
    return faults, optional, checked


def self_test(registry):
    """The check on planted sources: each line outside 4.1 core is caught, nothing else is."""
    cases = [
        ("storage.cpp", "void f() { glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4); }\n", ["glTexStorage2D"]),
        ("clear.cpp", "void f() { glClearTexImage(t, 0, GL_RGBA, GL_FLOAT, nullptr); }\n", ["glClearTexImage"]),
        ("immutable.cpp", "GLenum e = GL_TEXTURE_IMMUTABLE_FORMAT;\n", ["GL_TEXTURE_IMMUTABLE_FORMAT"]),
        ("binding.h", "inline void f() { glBindTextureUnit(0, t); }\n", ["glBindTextureUnit"]),
        ("legacy.cpp", "void f() { glBegin(GL_QUAD_STRIP); glEnd(); }\n", ["glBegin", "GL_QUAD_STRIP", "glEnd"]),
        # Removed from the core profile in 3.2 and required again by 4.0 (tessellation patches): core.
        ("patches.cpp", "GLenum mode = GL_QUADS;\n", []),
        ("unasked.cpp", "GLenum e = GL_COMPLETION_STATUS_KHR;\n", ["GL_COMPLETION_STATUS_KHR"]),
        ("clean.cpp",
         "// glTexStorage2D would need 4.2; GL_TEXTURE_IMMUTABLE_FORMAT too\n"
         "/* glClearTexImage */ const char* s = \"glBufferStorage GL_MAP_PERSISTENT_BIT\";\n"
         "void f() { glDrawArrays(GL_TRIANGLES, 0, 3); glQueryCounter(q, GL_TIMESTAMP); glGetError(); }\n"
         "#define GL_GLEXT_PROTOTYPES\n", []),
        ("asked.cpp",
         "bool b = Has(\"GL_KHR_parallel_shader_compile\");\nGLenum e = GL_COMPLETION_STATUS_KHR;\n", []),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for name, text, expected in cases:
            path = os.path.join(scratch, name)
            with open(path, "w") as out:
                out.write(text)
            faults, _, _ = check(registry, [path])
            found = sorted(fault.split(": ")[1] for fault in faults)
            if found != sorted(expected):
                failures.append("%s: expected %s, found %s" % (name, sorted(expected), found))
    for failure in failures:
        print("self-test: " + failure)
    print("self-test: %d planted cases, %d wrong" % (len(cases), len(failures)))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description="GL names of C++ sources against OpenGL 4.1 core (gl.xml)")
    parser.add_argument("--registry", default=DEFAULT_REGISTRY)
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    registry = Registry(args.registry)
    if args.self_test:
        return self_test(registry)
    if not args.paths:
        parser.error("no source folders")
    faults, optional, checked = check(registry, args.paths)
    for use in optional:
        print("optional: " + use)
    for fault in faults:
        print("outside OpenGL 4.1 core: " + fault)
    commands = sum(1 for name in checked if name in registry.commands)
    print("%d GL commands and %d GL enums named, %d outside OpenGL 4.1 core" %
          (commands, len(checked) - commands, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

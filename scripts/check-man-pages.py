#!/usr/bin/env python3
"""The manual pages and the bash completion agree with the tools they describe.

For each tool: every option form its --help lists is documented in its manual page's OPTIONS section, and
every option documented there is one the help lists; the page's version is the tool's --version; and the
installed completion script offers exactly the help's options.

  check-man-pages.py --tool BUILD/ffgl_render MAN_PAGE [--tool ...] --completion SCRIPT
"""
import argparse
import re
import subprocess
import sys


def help_options(tool):
    """Option forms of --help: the first 20 columns after a two-space indent, comma-separated."""
    text = subprocess.run([tool, "--help"], capture_output=True, text=True, check=True).stdout
    forms = set()
    for line in text.splitlines():
        if line.startswith("  -"):
            for form in line[2:22].split(", "):
                forms.add(form.split()[0])
    return forms


def page_options(page_text):
    """Options named in bold at the head of each .TP entry of the OPTIONS section."""
    section = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", page_text, re.S | re.M)
    if not section:
        raise SystemExit("no OPTIONS section")
    forms = set()
    lines = section.group(1).splitlines()
    for i, line in enumerate(lines[:-1]):
        if line == ".TP":
            head = lines[i + 1]
            if not head.startswith(".B"):
                continue
            # Bold words of the tag that are options: \-s, \-\-set, and a second form after ", ".
            for word in re.findall(r'(?:^|[\s"])(\\-(?:\\-)?[A-Za-z0-9_:\\-]+)', head):
                forms.add(word.replace("\\-", "-"))
    return forms


def completion_options(script, tool):
    run = subprocess.run(["bash", "-c", '. "$1"; _ffgl_tool_options "$2"', "bash", script, tool],
                         capture_output=True, text=True, check=True)
    return set(run.stdout.split())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", nargs=2, action="append", metavar=("TOOL", "PAGE"), required=True)
    parser.add_argument("--completion", required=True)
    args = parser.parse_args()
    failures = []
    for tool, page in args.tool:
        name = tool.rsplit("/", 1)[-1]
        text = open(page, encoding="utf-8").read()
        helped = help_options(tool)
        documented = page_options(text)
        for form in sorted(helped - documented):
            failures.append(f"{name}: {form} is in --help but not in {page}")
        for form in sorted(documented - helped):
            failures.append(f"{name}: {form} is in {page} but not in --help")
        version = subprocess.run([tool, "--version"], capture_output=True, text=True, check=True).stdout.split()[1]
        version = version.rstrip(",")
        heading = text.splitlines()[0]
        if f'"zub-ledgergrid {version}"' not in heading:
            failures.append(f"{name}: {page} says {heading!r}, the tool says version {version}")
        offered = completion_options(args.completion, tool)
        if offered != helped:
            failures.append(f"{name}: the completion offers {sorted(offered ^ helped)} differently from --help")
        print(f"{name}: {len(helped)} option forms in --help, the manual page and the completion")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

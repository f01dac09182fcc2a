#!/usr/bin/env python3
"""Every link between the project's documents leads somewhere.

Reads README.md and every Markdown page under docs/ (relative to the folder given, default .): each
relative link or image must name an existing file of the tree, and each #anchor, in the same page or in
another Markdown page, must be one of that page's headings (as GitHub makes anchors from headings).
Web addresses are not fetched. Exits 1 listing each broken link.

  check-doc-links.py [ROOT]
"""
import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^(```|~~~)")


def text_outside_code(path):
    """The page's lines, with fenced blocks and inline code spans blanked."""
    lines, fenced = [], False
    for line in open(path, encoding="utf-8"):
        if FENCE.match(line.lstrip()):
            fenced = not fenced
            lines.append("")
            continue
        lines.append("" if fenced else re.sub(r"`[^`]*`", "", line))
    return lines


def anchors(path):
    """GitHub's anchors for a page's headings: lower case, punctuation dropped, spaces to hyphens, and
    -1, -2 ... on repeats."""
    seen, result = {}, set()
    for line in text_outside_code(path):
        match = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        slug = re.sub(r"[^\w\- ]", "", match.group(1).strip().lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    pages = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    for folder, _, files in os.walk(docs):
        pages += [os.path.join(folder, name) for name in sorted(files) if name.endswith(".md")]
    broken, checked = [], 0
    for page in pages:
        for number, line in enumerate(text_outside_code(page), 1):
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # a web address or mailto:
                checked += 1
                where = f"{os.path.relpath(page, root)}:{number}"
                file_part, _, anchor = target.partition("#")
                destination = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) if file_part else page
                if not os.path.exists(destination):
                    broken.append(f"{where}: {target}: no such file")
                elif anchor and destination.endswith(".md") and anchor not in anchors(destination):
                    broken.append(f"{where}: {target}: no heading makes #{anchor}")
    for line in broken:
        print(line, file=sys.stderr)
    print(f"{checked} links in {len(pages)} pages, {len(broken)} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())

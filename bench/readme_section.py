"""Writing a benchmark's figures into bench/README.md, shared by the launch scripts: only a
quiet run is a record, and each display's figures have a section of their own between two
markers, replaced whole or added at the end."""
import os
import sys
from pathlib import Path


def record_note(load_start, load):
    """None when the run must not be written; otherwise the note its heading carries (empty
    for a quiet run). Quiet means nothing else was running when the run began; the load at its
    end is mostly the benchmark's own windows and children, and is printed beside it."""
    if float(load_start) < 1:
        return ""
    if os.environ.get("ROVU_BENCH_RECORD_LOADED"):
        return (" The machine could not give a quiet run (load ≥ 1 as it began), "
                "so these figures are not a record of the goals.")
    print(f"\nbench/README.md left alone: the machine was not quiet ({load})", file=sys.stderr)
    return None


def replace_section(readme, name, lines):
    """Puts LINES between README's markers for NAME (e.g. launch-figures:x11)."""
    begin, end = f"<!-- {name}:begin -->", f"<!-- {name}:end -->"
    section = "\n".join([begin, *lines, end])
    text = Path(readme).read_text()
    if begin in text and end in text:
        text = text[: text.index(begin)] + section + text[text.index(end) + len(end):]
    else:
        text = text.rstrip("\n") + "\n\n" + section + "\n"
    Path(readme).write_text(text)
    print(f"\nwrote {name} into {readme}", file=sys.stderr)

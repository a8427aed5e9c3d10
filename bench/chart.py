#!/usr/bin/env python3
"""Draws the summary table of a yarvo_bench run as an SVG bar chart.

    yarvo_bench > run.txt; bench/chart.py run.txt chart.svg

First the paired ratio lines, library / each other contender with the goal
where there is one; then one panel per kind of work, one bar per contender:
instructions per second for the whole .text (longer is better), time per call
for the rest (shorter is better).  Standard library only.
"""
import re
import sys
from xml.sax.saxutils import escape

ROW = re.compile(r"^(whole \.text|8-insn blocks|64-insn blocks|empty ranges)"
                 r"\s+(\w+)\s+([\d.]+) M|^(whole \.text|8-insn blocks|"
                 r"64-insn blocks|empty ranges)\s+(\w+)\s+-")
TIME = re.compile(r"([\d.]+) us\s*$")
RATIO = re.compile(r"^ratio (.+?)\s+library / (\w+)\s+(insn/s|time/call)\s+"
                   r"([\d.]+)\s+goal: (.+)$")
CONTENDERS = ["library", "raw", "capstone", "llvm"]
COLOURS = {"library": "#1f77b4", "raw": "#7f7f7f", "capstone": "#ff7f0e",
           "llvm": "#2ca02c"}
PANELS = [
    ("whole .text", "rate", "whole .text: million instructions per second"),
    ("8-insn blocks", "time", "8-instruction blocks: microseconds per call"),
    ("64-insn blocks", "time", "64-instruction blocks: microseconds per call"),
    ("empty ranges", "time", "empty ranges (set-up alone): microseconds per call"),
]


def read_table(path):
    table = {}
    with open(path) as lines:
        for line in lines:
            row, time = ROW.match(line), TIME.search(line)
            if not row or not time:
                continue
            work = row.group(1) or row.group(4)
            name = row.group(2) or row.group(5)
            rate = float(row.group(3)) if row.group(3) else None
            table[(work, name)] = {"rate": rate, "time": float(time.group(1))}
    return table


def read_ratios(path):
    with open(path) as lines:
        return [m.groups() for m in map(RATIO.match, lines) if m]


def header(path):
    with open(path) as lines:
        for line in lines:
            if " cores online; CPU: " in line:
                return line.strip()
    return ""


def draw_ratios(ratios, y, width):
    """Bars of library / other on a scale from 0 to 2.5, 1 marked."""
    bar, gap, left, scale_end = 16, 4, 250, 2.5
    span = width - left - 70
    parts = [f'<text x="10" y="{y + 20}" font-weight="bold">library / other, '
             f'paired rounds (whole .text: speed; the rest: time per call)'
             f'</text>']
    row_y = y + 30
    one = left + span / scale_end
    for work, other, kind, value, goal in ratios:
        ratio = float(value)
        length = span * min(ratio, scale_end) / scale_end
        parts.append(f'<text x="{left - 8}" y="{row_y + bar - 4}" '
                     f'text-anchor="end" font-size="12">{escape(work)} / '
                     f'{other}</text>')
        parts.append(f'<rect x="{left}" y="{row_y}" width="{length:.1f}" '
                     f'height="{bar}" fill="{COLOURS[other]}"/>')
        note = f"{ratio:.3f}" + ("" if goal == "none" else f"  (goal {goal})")
        parts.append(f'<text x="{left + length + 6:.1f}" y="{row_y + bar - 4}"'
                     f' font-size="12">{escape(note)}</text>')
        row_y += bar + gap
    # The mark for 1 goes under the bars and their figures.
    parts.insert(1, f'<line x1="{one:.1f}" y1="{y + 26}" x2="{one:.1f}" '
                    f'y2="{row_y}" stroke="#999" stroke-dasharray="4,3"/>')
    return parts, row_y + 14 - y


def draw(table, ratios, title, out):
    width, bar, gap, left = 760, 22, 6, 90
    panel_height = 34 + len(CONTENDERS) * (bar + gap) + 14
    ratio_height = 30 + len(ratios) * 20 + 14
    height = 50 + ratio_height + len(PANELS) * panel_height
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" '
             f'height="{height}" font-family="sans-serif" font-size="13">',
             f'<rect width="{width}" height="{height}" fill="white"/>',
             f'<text x="10" y="24" font-size="15" font-weight="bold">'
             f'yarvo against the raw libopcodes loop, Capstone 4 and LLVM 14'
             f'</text>',
             f'<text x="10" y="42" font-size="11" fill="#555">'
             f'{escape(title)}</text>']
    ratio_parts, used = draw_ratios(ratios, 50, width)
    parts += ratio_parts
    y = 50 + used
    for work, field, caption in PANELS:
        values = {c: table.get((work, c), {}).get(field) for c in CONTENDERS}
        top = max((v for v in values.values() if v), default=1.0)
        parts.append(f'<text x="10" y="{y + 20}" font-weight="bold">'
                     f'{escape(caption)}</text>')
        row_y = y + 30
        for name in CONTENDERS:
            value = values[name]
            parts.append(f'<text x="{left - 8}" y="{row_y + bar - 6}" '
                         f'text-anchor="end">{name}</text>')
            if value:
                length = (width - left - 110) * value / top
                parts.append(f'<rect x="{left}" y="{row_y}" width="{length:.1f}"'
                             f' height="{bar}" fill="{COLOURS[name]}"/>')
                parts.append(f'<text x="{left + length + 6:.1f}" '
                             f'y="{row_y + bar - 6}">{value:.3g}</text>')
            row_y += bar + gap
        y += panel_height
    parts.append("</svg>")
    with open(out, "w") as svg:
        svg.write("\n".join(parts) + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: chart.py RUN_OUTPUT OUT.svg")
    table = read_table(sys.argv[1])
    if not table:
        sys.exit("chart.py: no summary table in " + sys.argv[1])
    draw(table, read_ratios(sys.argv[1]), header(sys.argv[1]), sys.argv[2])


if __name__ == "__main__":
    main()

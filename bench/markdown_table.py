"""The table that each report of bench/ prints: Markdown, each column as wide as its widest
cell."""


def print_table(head, rows):
    cells = [tuple(str(c) for c in r) for r in [head] + list(rows)]
    widths = [max(len(r[i]) for r in cells) for i in range(len(head))]

    def line(r):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"

    print(line(cells[0]))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in cells[1:]:
        print(line(r))

#!/usr/bin/env python3
"""Draws the programs' pictures (flat shapes in the accent colour and white) as PNG and BMP.

Usage: draw_images.py MAIN_DIR SETUP_DIR   (writes <id>.png / <id>.bmp into both folders)
"""
import math
import os
import struct
import sys
import zlib

ACCENT = (0x33, 0x99, 0xCC)   # 0xCC9933 as red, green, blue
WHITE = (255, 255, 255)
GREY = (0x99, 0x99, 0x99)
LIGHT = (0xD6, 0xE6, 0xF2)
KEY = (255, 0, 255)           # bitmap key colour (bottom-left pixel), shown transparent
SS = 4                        # supersampling per axis


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[list(bg) for _ in range(w)] for _ in range(h)]

    def shape(self, inside, color, alpha=255):
        """Paints color where inside(x, y) holds, with coverage from supersampling."""
        for y in range(self.h):
            for x in range(self.w):
                n = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            n += 1
                if n:
                    self.blend(x, y, color, alpha * n // (SS * SS))

    def blend(self, x, y, color, a):
        d = self.px[y][x]
        da = d[3] / 255.0
        sa = a / 255.0
        oa = sa + da * (1 - sa)
        if oa <= 0:
            return
        for i in range(3):
            d[i] = int(round((color[i] * sa + d[i] * da * (1 - sa)) / oa))
        d[3] = int(round(oa * 255))

    def rect(self, x0, y0, x1, y1, color, alpha=255):
        self.shape(lambda x, y: x0 <= x < x1 and y0 <= y < y1, color, alpha)

    def round_rect(self, x0, y0, x1, y1, r, color):
        def inside(x, y):
            if not (x0 <= x < x1 and y0 <= y < y1):
                return False
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        self.shape(inside, color)

    def circle(self, cx, cy, r, color, alpha=255):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, color, alpha)

    def ring(self, cx, cy, r0, r1, color):
        self.shape(lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1, color)

    def line(self, points, width, color):
        """Thick polyline through the points."""
        segs = list(zip(points, points[1:]))
        hw = width / 2.0

        def inside(x, y):
            for (ax, ay), (bx, by) in segs:
                dx, dy = bx - ax, by - ay
                l2 = dx * dx + dy * dy
                t = 0 if l2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / l2))
                px, py = ax + t * dx, ay + t * dy
                if (x - px) ** 2 + (y - py) ** 2 <= hw * hw:
                    return True
            return False
        self.shape(inside, color)

    def png(self):
        raw = bytearray()
        for row in self.px:
            raw.append(0)
            for p in row:
                raw.extend(p)
        def chunk(t, b):
            c = struct.pack(">I", len(b)) + t + b
            return c + struct.pack(">I", zlib.crc32(t + b) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))

    def bmp(self, key=KEY, under=(0xE6, 0xE6, 0xE6)):
        """24-bit bitmap: nearly transparent pixels become the key colour, edges are
        blended over the colour the picture is shown on."""
        stride = (self.w * 3 + 3) & ~3
        data = bytearray()
        for row in reversed(self.px):
            line = bytearray()
            for r, g, b, a in row:
                if a < 48:
                    line.extend(bytes((key[2], key[1], key[0])))
                    continue
                k = a / 255.0
                line.extend(bytes(int(round(c * k + u * (1 - k))) for c, u in ((b, under[2]), (g, under[1]), (r, under[0]))))
            line.extend(b"\0" * (stride - len(line)))
            data.extend(line)
        header = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 14 + len(header)) + header + data


def wordmark(c, x0, y0, h, color, bars):
    """A row of blocks standing for a word: widths of letters and gaps."""
    x = x0
    for i, w in enumerate(bars):
        if i % 2 == 0:
            c.rect(x, y0, x + w, y0 + h, color)
        x += w


def logo_strip():  # 21300: white wordmark for the accent title bar, 115 x 14
    c = Canvas(115, 14)
    c.line([(1, 12), (1, 2), (5, 8), (9, 2), (9, 12)], 2.2, WHITE)           # M
    wordmark(c, 14, 5, 7, WHITE, [6, 2, 5, 2, 4, 2, 6, 2, 6, 2, 6, 2, 4, 2, 5])
    c.rect(82, 5, 113, 12, WHITE, 110)
    return c


def big_logo(size=42):  # 21401 / 21304: accent tile with two white bays
    c = Canvas(size, size)
    c.round_rect(0, 0, size, size, size * 0.18, ACCENT)
    s = size / 42.0
    c.round_rect(7 * s, 10 * s, 19 * s, 32 * s, 2 * s, WHITE)
    c.round_rect(23 * s, 10 * s, 35 * s, 32 * s, 2 * s, WHITE)
    c.rect(10 * s, 27 * s, 16 * s, 29 * s, ACCENT)
    c.rect(26 * s, 27 * s, 32 * s, 29 * s, ACCENT)
    return c


def title_picture(w=169, h=40):  # 21402 / 21303: accent wordmark with an underline
    c = Canvas(w, h)
    sx = w / 169.0
    c.line([(3 * sx, 30), (3 * sx, 6), (13 * sx, 20), (23 * sx, 6), (23 * sx, 30)], 5, ACCENT)
    wordmark(c, 32 * sx, 14, 16, ACCENT, [int(v * sx) for v in [12, 4, 10, 4, 9, 4, 12, 4, 12, 4, 12, 4, 8, 4, 11]])
    c.rect(0, h - 4, w, h - 1, ACCENT, 150)
    return c


def banner():  # 21470: accent bar with white stripes, 130 x 24
    c = Canvas(130, 24)
    c.round_rect(0, 0, 130, 24, 4, ACCENT)
    wordmark(c, 12, 8, 8, WHITE, [8, 3, 7, 3, 8, 3, 6, 3, 8, 3, 7])
    for i in range(4):
        c.line([(92 + i * 9, 19), (99 + i * 9, 5)], 2.5, WHITE)
    return c


def grip(rtl):  # 21403 / 21404: dots in the bottom corner, 12 x 12
    c = Canvas(12, 12)
    for row in range(3):
        for col in range(row + 1):
            x = 10 - col * 4 if not rtl else 2 + col * 4
            y = 10 - (2 - row) * 4
            c.circle(x, y, 1.3, ACCENT)
    return c


def caption_button(glyph):  # 21410..21413: accent button, white glyph, 43 x 23
    c = Canvas(43, 23)
    c.rect(0, 0, 43, 23, ACCENT)
    if glyph == "close":
        c.line([(16, 6), (27, 17)], 2.2, WHITE)
        c.line([(27, 6), (16, 17)], 2.2, WHITE)
    elif glyph == "minimize":
        c.rect(16, 15, 28, 17, WHITE)
    elif glyph == "maximize":
        c.rect(16, 6, 28, 17, WHITE)
        c.rect(18, 9, 26, 15, ACCENT)
    elif glyph == "restore":
        c.rect(19, 5, 29, 14, WHITE)
        c.rect(21, 7, 27, 12, ACCENT)
        c.rect(15, 9, 25, 18, WHITE)
        c.rect(17, 12, 23, 16, ACCENT)
    return c


def language_button():  # 21414: accent circle with a white globe, 22 x 22
    c = Canvas(22, 22)
    c.circle(11, 11, 11, ACCENT)
    c.ring(11, 11, 6.0, 7.4, WHITE)
    c.rect(4, 10.3, 18, 11.7, WHITE)
    c.shape(lambda x, y: abs(((x - 11) / 3.2) ** 2 + ((y - 11) / 7.0) ** 2 - 1) < 0.25, WHITE)
    return c


def trash():  # 21416: accent bin, 37 x 32
    c = Canvas(37, 32)
    c.rect(8, 4, 29, 7, ACCENT)
    c.rect(15, 1, 22, 4, ACCENT)
    c.shape(lambda x, y: 8 <= y < 31 and 10 + (y - 8) * 0.12 <= x < 27 - (y - 8) * 0.12, ACCENT)
    for x in (14, 18, 22):
        c.rect(x, 12, x + 1.5, 27, WHITE)
    return c


def round_icon(size, glyph, color=ACCENT):
    c = Canvas(size, size)
    r = size / 2.0
    c.circle(r, r, r - 0.5, color)
    s = size / 36.0
    if glyph == "ok":
        c.line([(10 * s, 19 * s), (16 * s, 25 * s), (27 * s, 12 * s)], 3.6 * s, WHITE)
    elif glyph == "cancel":
        c.line([(12 * s, 12 * s), (24 * s, 24 * s)], 3.6 * s, WHITE)
        c.line([(24 * s, 12 * s), (12 * s, 24 * s)], 3.6 * s, WHITE)
    elif glyph == "info":
        c.circle(18 * s, 10 * s, 2.4 * s, WHITE)
        c.rect(16 * s, 15 * s, 20 * s, 28 * s, WHITE)
    elif glyph == "warning":
        c.rect(16 * s, 7 * s, 20 * s, 22 * s, WHITE)
        c.circle(18 * s, 27 * s, 2.4 * s, WHITE)
    elif glyph == "question":
        c.ring(18 * s, 13 * s, 3.5 * s, 7 * s, WHITE)
        c.rect(10 * s, 13 * s, 18 * s, 20 * s, color)
        c.rect(16 * s, 17 * s, 20 * s, 23 * s, WHITE)
        c.circle(18 * s, 28 * s, 2.4 * s, WHITE)
    return c


def warning_icon(size=32):  # 21211: accent triangle with a white mark
    c = Canvas(size, size)
    c.shape(lambda x, y: 2 <= y < 30 and abs(x - 16) <= (y - 2) * 0.55, ACCENT)
    c.rect(14.5, 11, 17.5, 22, WHITE)
    c.circle(16, 25.5, 1.8, WHITE)
    return c


def wait_frame(n):  # 21430 + n: ring of eight dots, the n-th in accent, 31 x 31
    c = Canvas(31, 31)
    for i in range(8):
        a = -math.pi / 2 + i * math.pi / 4
        x, y = 15.5 + 11 * math.cos(a), 15.5 + 11 * math.sin(a)
        c.circle(x, y, 3.2, ACCENT if i == n else LIGHT)
    return c


def check_box(state, enabled):  # 21201..21206: 16 x 16 bitmaps
    c = Canvas(16, 16)
    color = ACCENT if enabled else GREY
    if state == "unchecked":
        c.rect(1, 1, 15, 15, color)
        c.rect(2.5, 2.5, 13.5, 13.5, WHITE)
    else:
        c.round_rect(1, 1, 15, 15, 1.5, color)
        if state == "checked":
            c.line([(4, 8), (7, 11), (12, 5)], 2.0, WHITE)
        else:
            c.rect(5, 5, 11, 11, WHITE)
    return c


def arrow():  # 21305: 12 x 10 bitmap, accent arrow to the right
    c = Canvas(12, 10)
    c.shape(lambda x, y: (1 <= x < 7 and 3.5 <= y < 6.5) or (6 <= x < 11 and abs(y - 5) <= (11 - x) * 0.9), ACCENT)
    return c


def main():
    main_dir, setup_dir = sys.argv[1], sys.argv[2]
    common_bmp = {
        21201: check_box("checked", True), 21202: check_box("checked", False),
        21203: check_box("unchecked", True), 21204: check_box("unchecked", False),
        21205: check_box("third", True), 21206: check_box("third", False),
        21210: round_icon(32, "info"), 21211: warning_icon(), 21212: round_icon(32, "cancel"),
        21213: round_icon(32, "question"),
    }
    main_png = {
        21300: logo_strip(), 21401: big_logo(), 21402: title_picture(), 21470: banner(),
        21403: grip(False), 21404: grip(True),
        21410: caption_button("close"), 21411: caption_button("minimize"),
        21412: caption_button("maximize"), 21413: caption_button("restore"),
        21414: language_button(), 21416: trash(),
        21422: round_icon(36, "ok"), 21423: round_icon(36, "cancel"),
    }
    for n in range(8):
        main_png[21430 + n] = wait_frame(n)
    setup_png = {21300: logo_strip(), 21304: big_logo(), 21470: banner()}
    files = []
    for folder, pngs, bmps in ((main_dir, main_png, common_bmp), (setup_dir, setup_png, {**common_bmp, 21305: arrow()})):
        os.makedirs(folder, exist_ok=True)
        for i, c in pngs.items():
            files.append((os.path.join(folder, "%d.png" % i), c.png()))
        for i, c in bmps.items():
            # Message icons stand on the message box's grey, the others on white.
            under = (0xE6, 0xE6, 0xE6) if 21210 <= i <= 21213 else (255, 255, 255)
            files.append((os.path.join(folder, "%d.bmp" % i), c.bmp(under=under)))
    # The installer's and the uninstaller's own pictures (different sizes).
    files.append((os.path.join(setup_dir, "install_21303.png"), title_picture(205, 64).png()))
    files.append((os.path.join(setup_dir, "uninstall_21303.png"), title_picture(203, 62).png()))
    for path, data in files:
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

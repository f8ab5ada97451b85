#!/usr/bin/env python3
"""Draws every image of the client's resource tree into resources/res/ as PNG.

Run from anywhere: python3 tools/art/make-images.py. Needs ImageMagick's convert and the Noto Sans CJK font
(Debian: imagemagick, fonts-noto-cjk). The output is the same on every run (no time stamps are written), so
the committed PNGs change only when this script does.

Look: flat shapes in the authority's red (175, 9, 16) on white, light glyphs on the dark tool bar
(55, 53, 58) that turn into white on a red tile when hovered. Shapes are drawn at four times the size and
reduced, which gives clean edges; captions are drawn afterwards at their final size, so FreeType hints them.
"""
import math
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "resources", "res"))

RED = "#AF0910"  # the authority's red
RED_DARK = "#8A060C"
TOOLBAR = "#37353A"  # the main tool bar's background
WHITE = "#FFFFFF"
FONT = "Noto-Sans-CJK-SC"
FONT_BOLD = "Noto-Sans-CJK-SC-Bold"
SCALE = 4


def run(args):
    subprocess.run(["convert", *args], check=True)


def render(name, width, height, mvg, texts=(), base=None):
    """Draws mvg (coordinates in final pixels) at SCALE times the size, reduces it and adds the captions.

    texts: (text, font, point size, colour, gravity, x, y) tuples, drawn at the final size.
    base: ImageMagick arguments that make the background at the drawing size; transparent by default.
    """
    # The drawing goes inline: Debian's ImageMagick policy refuses to read "@file" arguments.
    args = ["-size", f"{width * SCALE}x{height * SCALE}"]
    args += base if base else ["xc:none"]
    args += ["-draw", f"scale {SCALE},{SCALE}\n{mvg}", "-filter", "box", "-resize", f"{width}x{height}!"]
    for text, font, size, colour, gravity, x, y in texts:
        args += ["-font", font, "-pointsize", str(size), "-fill", colour, "-stroke", "none"]
        args += ["-gravity", gravity, "-annotate", f"+{x}+{y}", text]
    args += ["-strip", "-define", "png:exclude-chunks=date,time", "PNG32:" + os.path.join(OUT, name + ".png")]
    run(args)


def group(dx, dy, scale, body):
    """A nested drawing context moved to (dx, dy) and scaled."""
    return f"push graphic-context\ntranslate {dx},{dy}\nscale {scale},{scale}\n{body}\npop graphic-context\n"


def circle(cx, cy, r):
    return f"circle {cx},{cy} {cx + r},{cy}\n"


def line_style(colour, width):
    return (
        f"fill none\nstroke '{colour}'\nstroke-width {width}\nstroke-linecap round\nstroke-linejoin round\n"
    )


def fill_style(colour):
    return f"stroke none\nfill '{colour}'\n"


def arc_arrow(cx, cy, r, start, end, head):
    """An arc drawn clockwise from start to end degrees with an arrow head at its end."""
    a0, a1 = math.radians(start), math.radians(end)
    x0, y0 = cx + r * math.cos(a0), cy + r * math.sin(a0)
    x1, y1 = cx + r * math.cos(a1), cy + r * math.sin(a1)
    large = 1 if (end - start) % 360 > 180 else 0
    arc = f"path 'M {x0:.2f},{y0:.2f} A {r},{r} 0 {large} 1 {x1:.2f},{y1:.2f}'\n"
    tx, ty = -math.sin(a1), math.cos(a1)  # direction of travel at the end
    nx, ny = math.cos(a1), math.sin(a1)
    tip = (x1 + tx * head, y1 + ty * head)
    left = (x1 + nx * head * 0.9 - tx * head * 0.2, y1 + ny * head * 0.9 - ty * head * 0.2)
    right = (x1 - nx * head * 0.9 - tx * head * 0.2, y1 - ny * head * 0.9 - ty * head * 0.2)
    pts = " ".join(f"{x:.2f},{y:.2f}" for x, y in (tip, left, right))
    return arc, f"polygon {pts}\n"


class Palette:
    """Colours of a tool-bar glyph in one state."""

    def __init__(self, hovered):
        self.hovered = hovered
        self.line = WHITE if hovered else "#E6E4E9"
        self.accent = WHITE if hovered else "#EE3F47"
        self.on_accent = RED if hovered else WHITE  # marks drawn on an accent shape
        self.hole = RED if hovered else TOOLBAR  # the tile's colour, for cut-outs
        self.caption = WHITE if hovered else "#C9C7CD"


# Tool-bar glyphs, drawn in a 40 x 40 box.


def doc(p):
    return line_style(p.line, 2.4) + "roundrectangle 5,3 27,35 3,3\nline 10,11 22,11\nline 10,17 20,17\nline 10,23 15,23\n"


def badge(p):
    return fill_style(p.accent) + circle(29, 29, 9.5)


def glyph_cert_update(p):
    arc, head = arc_arrow(29, 29, 4.6, 200, 480, 2.4)
    return doc(p) + badge(p) + line_style(p.on_accent, 1.9) + arc + fill_style(p.on_accent) + head


def glyph_cert_view(p):
    lens = line_style(p.on_accent, 2.0) + circle(28, 28, 3.8) + "line 30.8,30.8 33.4,33.4\n"
    return doc(p) + badge(p) + lens


def glyph_password(p):
    body = line_style(p.line, 2.8) + "path 'M 13,18 V 13.5 A 7,7 0 0 1 27,13.5 V 18'\n"
    body += fill_style(p.line) + "roundrectangle 7,18 33,36 4,4\n"
    body += fill_style(p.hole) + circle(13.8, 27, 1.9) + circle(20, 27, 1.9) + circle(26.2, 27, 1.9)
    return body


def glyph_upgrade(p):
    body = line_style(p.line, 2.4) + circle(20, 20, 16)
    body += line_style(p.accent, 3.0) + "line 20,28.5 20,12.5\npath 'M 13.5,18.5 L 20,12 L 26.5,18.5'\n"
    return body


def glyph_about(p):
    body = line_style(p.line, 2.4) + circle(20, 20, 16)
    body += fill_style(p.accent) + circle(20, 12.3, 2.3)
    body += line_style(p.accent, 3.4) + "line 20,18.5 20,28.5\n"
    return body


def glyph_help(p):
    body = line_style(p.line, 2.4) + circle(20, 20, 16)
    body += line_style(p.accent, 3.0) + "path 'M 14.5,15.5 C 14.5,8.8 25.5,8.8 25.5,15.5 C 25.5,20 20,20 20,24.2'\n"
    body += fill_style(p.accent) + circle(20, 30, 2.1)
    return body


def glyph_settings(p):
    points = []
    teeth = 8
    for i in range(teeth * 4):
        angle = 2 * math.pi * (i - 0.5) / (teeth * 4)
        r = 16 if i % 4 in (1, 2) else 12.2
        points.append(f"{20 + r * math.cos(angle):.2f},{20 + r * math.sin(angle):.2f}")
    body = fill_style(p.line) + "stroke-linejoin round\npolygon " + " ".join(points) + "\n"
    body += fill_style(p.hole) + circle(20, 20, 6.2)
    body += fill_style(p.accent) + circle(20, 20, 3.2)
    return body


def glyph_service(p):
    body = line_style(p.line, 2.4)
    body += "path 'M 6,10 Q 6,5 11,5 H 29 Q 34,5 34,10 V 23 Q 34,28 29,28 H 18 L 11,34 V 28 Q 6,28 6,23 Z'\n"
    body += fill_style(p.accent) + circle(13.5, 16.5, 2.2) + circle(20, 16.5, 2.2) + circle(26.5, 16.5, 2.2)
    return body


def glyph_website(p):
    body = line_style(p.line, 2.4) + circle(20, 20, 16) + "line 4,20 36,20\nline 6.6,12 33.4,12\nline 6.6,28 33.4,28\n"
    body += line_style(p.accent, 2.4) + "ellipse 20,20 7,16 0,360\n"
    return body


def glyph_message(p):
    body = line_style(p.line, 2.4)
    body += "path 'M 8.5,29.5 C 11.5,26.5 12,23 12,18 C 12,12.5 15.5,8.8 20,8.8 C 24.5,8.8 28,12.5 28,18 "
    body += "C 28,23 28.5,26.5 31.5,29.5 Z'\n"
    body += "line 20,5.2 20,8.8\npath 'M 16.5,33 Q 20,37 23.5,33'\n"
    body += fill_style(p.hole) + circle(30.5, 9.5, 6.3)
    body += fill_style(p.accent) + circle(30.5, 9.5, 4.4)
    return body


TOOL_BUTTONS = {
    # id: (glyph, caption, size)
    1: (glyph_cert_update, "证书更新", (68, 92)),
    2: (glyph_cert_view, "证书查看", (68, 92)),
    3: (glyph_password, "修改密码", (68, 92)),
    4: (glyph_upgrade, "软件升级", (68, 92)),
    5: (glyph_about, "关于我们", (68, 92)),
    6: (glyph_help, "帮助中心", (68, 92)),
    7: (glyph_settings, "系统设置", (64, 80)),
    8: (glyph_service, "在线客服", (64, 80)),
    10: (glyph_website, "官方网站", (68, 92)),
    11: (glyph_message, "消息推送", (68, 92)),
}


def tool_button(button_id):
    glyph, caption, (w, h) = TOOL_BUTTONS[button_id]
    tall = h == 92
    box_y = 14 if tall else 9
    caption_y = 64 if tall else 55
    for hovered, prefix in ((False, "aa_nor_"), (True, "aa_hov_")):
        p = Palette(hovered)
        mvg = ""
        if hovered:
            mvg += fill_style(RED) + f"roundrectangle 2,2 {w - 2},{h - 2} 8,8\n"
        mvg += group((w - 40) / 2, box_y, 1, glyph(p))
        render(f"{prefix}{button_id}", w, h, mvg, [(caption, FONT, 12, p.caption, "North", 0, caption_y)])


# Two-dimensional codes: a code-like pattern (finder squares, timing lines, seeded modules) with the
# emblem in the middle. They stand in for the authority's own codes, which a deployment puts here.


def code_pattern(modules, seed):
    rng = random.Random(seed)
    grid = [[rng.random() < 0.5 for _ in range(modules)] for _ in range(modules)]
    for i in range(modules):
        grid[6][i] = grid[i][6] = i % 2 == 0
    for ox, oy in ((0, 0), (modules - 7, 0), (0, modules - 7)):
        for y in range(-1, 8):
            for x in range(-1, 8):
                gx, gy = ox + x, oy + y
                if 0 <= gx < modules and 0 <= gy < modules:
                    ring = max(abs(x - 3), abs(y - 3))
                    grid[gy][gx] = ring in (0, 1, 3)
    return grid


def emblem(colour_shield, colour_key):
    """The client's emblem in a 40 x 40 box: a shield with a key."""
    body = fill_style(colour_shield)
    body += "path 'M 20,1.5 L 35,7 V 19 C 35,29.5 28.5,35.5 20,39 C 11.5,35.5 5,29.5 5,19 V 7 Z'\n"
    body += line_style(colour_key, 3.2) + circle(20, 14.5, 5) + "line 20,19.5 20,31\n"
    body += line_style(colour_key, 2.8) + "line 20,25.5 24.5,25.5\nline 20,30.2 23.5,30.2\n"
    return body


def code_image(name, size, modules, cell, seed, card=None, border=None):
    grid = code_pattern(modules, seed)
    origin = (size - modules * cell) / 2
    mvg = ""
    if card:
        mvg += fill_style(WHITE) + f"roundrectangle {card},{card} {size - card},{size - card} 6,6\n"
    else:
        mvg += fill_style(WHITE) + f"rectangle 0,0 {size},{size}\n"
    if border:
        mvg += line_style(RED, border) + f"roundrectangle {card},{card} {size - card},{size - card} 6,6\n"
    mvg += fill_style("#1E1C20")
    for y in range(modules):
        for x in range(modules):
            if grid[y][x]:
                x0, y0 = origin + x * cell, origin + y * cell
                mvg += f"rectangle {x0},{y0} {x0 + cell},{y0 + cell}\n"
    logo = modules * cell * 0.24
    centre = size / 2
    mvg += fill_style(WHITE) + f"roundrectangle {centre - logo / 2 - 2},{centre - logo / 2 - 2} "
    mvg += f"{centre + logo / 2 + 2},{centre + logo / 2 + 2} 4,4\n"
    mvg += fill_style(RED) + f"roundrectangle {centre - logo / 2},{centre - logo / 2} "
    mvg += f"{centre + logo / 2},{centre + logo / 2} 3,3\n"
    mvg += group(centre - logo * 0.4, centre - logo * 0.4, logo * 0.8 / 40, emblem(WHITE, RED))
    render(name, size, size, mvg)


# Title-bar button strips: four frames of 33 x 26 (normal, hovered, pressed, disabled), white glyphs for the
# red title bars.

FRAME_W, FRAME_H = 33, 26


def strip(name, glyph, close=False):
    mvg = ""
    for frame in range(4):
        x0 = frame * FRAME_W
        colour = WHITE
        if frame == 1:
            tile = "rgba(255,255,255,0.92)" if close else "rgba(255,255,255,0.20)"
            mvg += fill_style(tile) + f"roundrectangle {x0 + 3},2 {x0 + FRAME_W - 3},{FRAME_H - 2} 4,4\n"
            colour = RED if close else WHITE
        elif frame == 2:
            tile = "rgba(255,255,255,0.75)" if close else "rgba(0,0,0,0.22)"
            mvg += fill_style(tile) + f"roundrectangle {x0 + 3},2 {x0 + FRAME_W - 3},{FRAME_H - 2} 4,4\n"
            colour = RED_DARK if close else WHITE
        elif frame == 3:
            colour = "rgba(255,255,255,0.45)"
        mvg += group(x0, 1 if frame == 2 else 0, 1, line_style(colour, 1.7) + glyph)
    render(name, FRAME_W * 4, FRAME_H, mvg)


MENU_GLYPH = "line 11,8.5 22,8.5\nline 11,13 22,13\nline 11,17.5 22,17.5\n"
MIN_GLYPH = "line 11,14 22,14\n"
CLOSE_GLYPH = "line 12.5,8.5 20.5,16.5\nline 20.5,8.5 12.5,16.5\n"


def header(name, width, height, title, size, title_x, title_y, logo_x, logo_y, logo_size):
    """A red header: gradient, two faint rings, the emblem and the product name.

    The rings stay clear of the top-right corner, where the title-bar buttons sit on the banner."""
    base = ["-define", "gradient:direction=east", "gradient:#BD0F17-#9C070D"]
    mvg = line_style("rgba(255,255,255,0.07)", 14)
    mvg += circle(width * 0.72, -10, height * 1.1) + circle(width * 0.8, height + 10, height * 0.9)
    mvg += fill_style("rgba(0,0,0,0.18)") + f"rectangle 0,{height - 1} {width},{height}\n"
    mvg += group(logo_x, logo_y, logo_size / 40, emblem(WHITE, RED))
    render(name, width, height, mvg, [(title, FONT_BOLD, size, WHITE, "NorthWest", title_x, title_y)], base)


def icon_app():
    mvg = fill_style(RED) + "roundrectangle 2,2 62,62 14,14\n"
    mvg += group(10, 10, 44 / 40, emblem(WHITE, RED))
    render("app_icon", 64, 64, mvg)


def key_glyph(colour):
    """A bold key lying at 45 degrees in a 64 x 64 box."""
    body = line_style(colour, 7) + circle(22, 22, 9)
    body += "line 28.5,28.5 50,50\nline 41,41 47,35\nline 47.5,47.5 53,42\n"
    return body


def icon_keys():
    render("key1", 64, 64, fill_style(RED) + "roundrectangle 2,2 62,62 14,14\n" + key_glyph(WHITE))
    light = fill_style(WHITE) + "roundrectangle 2,2 62,62 14,14\n"
    light += line_style(RED, 3) + "roundrectangle 3.5,3.5 60.5,60.5 12.5,12.5\n"
    render("key2", 64, 64, light + key_glyph(RED))


def crash_logo():
    mvg = fill_style(RED) + circle(24, 24, 21)
    mvg += line_style(WHITE, 5) + "line 24,12.5 24,27.5\n" + fill_style(WHITE) + circle(24, 35, 3)
    render("crash_logo", 48, 48, mvg)


def main():
    os.makedirs(OUT, exist_ok=True)
    strip("menu", MENU_GLYPH)
    strip("btn_min", MIN_GLYPH)
    strip("btn_close", CLOSE_GLYPH, close=True)
    for button_id in TOOL_BUTTONS:
        tool_button(button_id)
    code_image("aa_nor_9", 80, 25, 2, 9, card=5)
    code_image("aa_hov_9", 80, 25, 2, 9, card=5, border=3)
    code_image("aa_zelk_code1", 130, 29, 4, 1)
    code_image("aa_zelk_code2", 140, 33, 4, 2)
    header("banner", 1000, 53, "数字证书客户端", 19, 62, 11, 16, 7, 39)
    header("about_dlg_bg", 460, 79, "数字证书客户端", 17, 67, 13, 12, 12, 42)
    icon_app()
    icon_keys()
    crash_logo()
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The 14 icons of the symbol font, drawn at four times their size and reduced to 24 x 24."""

import math

from PIL import Image, ImageDraw

S = 4           # supersampling factor
N = 24 * S      # drawing size
W = 2 * S       # stroke width: two pixels


def _canvas():
    img = Image.new("L", (N, N), 0)
    return img, ImageDraw.Draw(img)


def _p(*coords):
    """Coordinates given on the 24-pixel grid, scaled to the drawing."""
    return [c * S for c in coords]


def _finish(img, size, threshold=110):
    small = img.resize((size, size), Image.BOX)
    return [[small.getpixel((x, y)) >= threshold for x in range(size)] for y in range(size)]


def house(size):
    img, d = _canvas()
    d.polygon(_p(12, 2.5, 22.5, 12, 19.5, 12, 19.5, 21.5, 4.5, 21.5, 4.5, 12, 1.5, 12), fill=255)
    d.rectangle(_p(10, 14.5, 14, 21.5), fill=0)   # the door
    d.rectangle(_p(16, 3.5, 18.5, 8), fill=255)   # chimney
    return _finish(img, size)


def box(d):
    d.rectangle(_p(2, 2, 21.5, 21.5), outline=255, width=W)


def box_cross(size):
    img, d = _canvas()
    box(d)
    d.line(_p(6.5, 6.5, 17, 17), fill=255, width=W + S // 2)
    d.line(_p(17, 6.5, 6.5, 17), fill=255, width=W + S // 2)
    return _finish(img, size)


def check_box(size):
    img, d = _canvas()
    box(d)
    return _finish(img, size)


def check_box_ticked(size):
    img, d = _canvas()
    box(d)
    d.line(_p(5.5, 12, 10, 17, 18.5, 6), fill=255, width=W + S, joint="curve")
    return _finish(img, size)


def arrow_left(size):
    img, d = _canvas()
    d.polygon(_p(2, 12, 12, 2.5, 12, 8, 22, 8, 22, 16, 12, 16, 12, 21.5), fill=255)
    return _finish(img, size)


def arrow_right(size):
    img, d = _canvas()
    d.polygon(_p(22, 12, 12, 2.5, 12, 8, 2, 8, 2, 16, 12, 16, 12, 21.5), fill=255)
    return _finish(img, size)


def arrow_up(size):
    img, d = _canvas()
    d.polygon(_p(12, 2, 21.5, 12, 16, 12, 16, 22, 8, 22, 8, 12, 2.5, 12), fill=255)
    return _finish(img, size)


def backspace(size):
    img, d = _canvas()
    # A key pointing left, with a cross in it.
    d.polygon(_p(1.5, 12, 8, 4, 22.5, 4, 22.5, 20, 8, 20), fill=255)
    d.line(_p(11, 8.5, 18, 15.5), fill=0, width=W)
    d.line(_p(18, 8.5, 11, 15.5), fill=0, width=W)
    return _finish(img, size)


def menu(size):
    img, d = _canvas()
    for y in (5, 11, 17):
        d.rounded_rectangle(_p(3, y, 21, y + 2.5), radius=S, fill=255)
    return _finish(img, size)


def question(size):
    img, d = _canvas()
    d.arc(_p(6, 2.5, 18, 13.5), start=180, end=45, fill=255, width=W + S // 2)
    d.line(_p(16.2, 11.6, 12, 14.5, 12, 17), fill=255, width=W + S // 2, joint="curve")
    d.ellipse(_p(10.5, 18.5, 13.5, 21.5), fill=255)
    return _finish(img, size)


def box_stroke(size):
    img, d = _canvas()
    box(d)
    d.line(_p(5, 19, 19, 5), fill=255, width=W + S // 2)
    return _finish(img, size)


def round_cross(size):
    img, d = _canvas()
    d.ellipse(_p(1.5, 1.5, 22.5, 22.5), fill=255)
    d.line(_p(7.5, 7.5, 16.5, 16.5), fill=0, width=W + S // 2)
    d.line(_p(16.5, 7.5, 7.5, 16.5), fill=0, width=W + S // 2)
    return _finish(img, size)


def warning(size):
    img, d = _canvas()
    d.polygon(_p(12, 1.5, 23, 21.5, 1, 21.5), fill=255)
    d.polygon(_p(10.8, 8, 13.2, 8, 12.7, 15, 11.3, 15), fill=0)
    d.ellipse(_p(10.7, 16.5, 13.3, 19), fill=0)
    return _finish(img, size)


def gear(size):
    img, d = _canvas()
    cx = cy = N / 2
    teeth = 8
    pts = []
    for i in range(teeth * 4):
        angle = 2 * math.pi * i / (teeth * 4)
        r = (11 if (i % 4) in (0, 1) else 8.2) * S
        # Each tooth a little narrower at its tip.
        a = angle + (math.pi / (teeth * 8) if i % 4 == 0 else -math.pi / (teeth * 8) if i % 4 == 1 else 0)
        pts += [cx + r * math.cos(a), cy + r * math.sin(a)]
    d.polygon(pts, fill=255)
    d.ellipse(_p(8.5, 8.5, 15.5, 15.5), fill=0)
    return _finish(img, size)


# In code-point order from ' ' (32).
ICONS = [
    ("home", house),
    ("close", box_cross),
    ("check box", check_box),
    ("ticked check box", check_box_ticked),
    ("previous", arrow_left),
    ("next", arrow_right),
    ("backspace", backspace),
    ("up", arrow_up),
    ("menu", menu),
    ("help", question),
    ("box with a stroke", box_stroke),
    ("round cross", round_cross),
    ("error", warning),
    ("settings", gear),
]

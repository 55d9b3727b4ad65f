"""Images of the window: _repr_png_ for Jupyter, image(), and the animation helper. PNGs are
decoded with Pillow, a decoder of its own."""
import io

import numpy as np
import pytest
from PIL import Image

import kineta
from conftest import cli


def decode(png):
    im = Image.open(io.BytesIO(png))
    assert im.format == "PNG"
    return np.asarray(im.convert("RGB"))


def test_repr_png_shows_each_cell_in_its_palette_colour_at_zoom_2(wb):
    rng = np.random.default_rng(7)
    a = rng.integers(0, 256, (200, 320), dtype=np.uint8)
    wb.set_states(a)
    rgb = decode(wb._repr_png_())
    assert rgb.shape == (400, 640, 3)
    expected = wb.palette[a]
    np.testing.assert_array_equal(rgb[::2, ::2], expected)
    np.testing.assert_array_equal(rgb[1::2, 1::2], expected)
    np.testing.assert_array_equal(wb.image(), expected)
    # Another palette, other colours.
    wb.palette = 255 - wb.palette
    inverted = decode(wb.png(zoom=1))
    np.testing.assert_array_equal(inverted, wb.palette[a])
    assert (np.abs(inverted.astype(int) - (255 - expected)) <= 2).all()


def test_the_histogram_view_is_what_the_cli_screenshot_shows(wb, tmp_path):
    wb.restart(seed=4)
    wb.histogram = True
    assert wb.histogram
    status, err = cli("--seed", 4, "--histogram", "on", "--screenshot", tmp_path / "h.png")
    assert status == 0, err
    np.testing.assert_array_equal(wb.image(), decode((tmp_path / "h.png").read_bytes()))
    wb.histogram = False
    np.testing.assert_array_equal(wb.image(), wb.palette[wb.states()])


def test_encode_png_round_trips_and_refuses_other_arrays():
    rng = np.random.default_rng(1)
    img = rng.integers(0, 256, (7, 5, 3), dtype=np.uint8)
    np.testing.assert_array_equal(decode(kineta.encode_png(img)), img)
    for bad, kind in ((np.zeros((4, 4), np.uint8), ValueError), (np.zeros((4, 4, 4), np.uint8), ValueError),
                      (np.zeros((0, 4, 3), np.uint8), ValueError), (np.zeros((4, 4, 3), np.float64), TypeError)):
        with pytest.raises(kind):
            kineta.encode_png(bad)


def test_an_animation_holds_one_frame_per_step_of_the_run(wb):
    wb.load_rule("n(3323)")
    first = wb.image()
    anim = kineta.animate(wb, 12, every=4)
    assert len(anim) == 4 and wb.generation == 12
    np.testing.assert_array_equal(anim.frames[0], first)
    np.testing.assert_array_equal(anim.frames[-1], wb.image())
    assert not np.array_equal(anim.frames[0], anim.frames[1])  # Life moved the world

    strip = decode(anim.png(columns=2))
    h, w = 200, 320
    assert strip.shape == (2 * h + 2, 2 * w + 2, 3)
    np.testing.assert_array_equal(strip[h + 2:, w + 2:], anim.frames[3])

    plain = anim.to_html(matplotlib=False)
    assert plain.count("<img") == 4
    player = anim._repr_html_()  # Matplotlib is installed here
    assert "<script" in player and "Animation" in player

    with pytest.raises(ValueError):
        kineta.Animation([])
    with pytest.raises(ValueError):
        kineta.Animation([first, first[:10]])

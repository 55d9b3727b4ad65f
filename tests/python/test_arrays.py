"""The world, its planes, the table, the palette and the counts as NumPy arrays."""
import numpy as np
import pytest

import kineta


def test_set_states_then_states_round_trips_every_state_and_position(wb):
    a = (np.arange(200 * 320, dtype=np.uint32) * 2654435761 >> 24).astype(np.uint8).reshape(200, 320)
    assert len(np.unique(a)) == 256
    wb.set_states(a)
    got = wb.states()
    np.testing.assert_array_equal(got, a)
    assert got.dtype == np.uint8 and got.shape == (200, 320) and got.flags.c_contiguous
    # A copy: changing it leaves the world alone.
    got[:] = 0
    np.testing.assert_array_equal(wb.states(), a)
    # out= fills a given array; views of other arrays are read as they stand.
    out = np.empty((200, 320), np.uint8)
    assert wb.states(out=out) is out
    np.testing.assert_array_equal(out, a)
    wb.set_states(np.ascontiguousarray(a.T).T.copy(order="F"))
    np.testing.assert_array_equal(wb.states(), a)
    wide = np.zeros((200, 640), np.uint8)
    wide[:, ::2] = a[:, ::-1]
    wb.set_states(wide[:, ::2][:, ::-1])
    np.testing.assert_array_equal(wb.states(), a)


def test_states_put_row_0_at_the_top_and_bit_k_in_plane_k(wb, tmp_path):
    a = np.zeros((200, 320), np.uint8)
    a[0, 0] = 0b101      # top left: planes 0 and 2
    a[199, 319] = 0x80   # bottom right: plane 7
    wb.set_states(a)
    assert wb.plane(0)[0, 0] and wb.plane(2)[0, 0] and not wb.plane(1)[0, 0]
    assert wb.plane(7)[199, 319] and wb.plane(7).sum() == 1
    # The text pattern the program writes lists the same cells, row by row (each with its
    # two border columns), in hexadecimal.
    wb.save_pattern(tmp_path / "p.jcp", format="ascii")
    cells = [int(v, 16) for v in (tmp_path / "p.jcp").read_text().split()]
    np.testing.assert_array_equal(np.array(cells, np.uint8).reshape(200, 322)[:, 1:321], a)


BAD_STATES = [
    (np.zeros((200, 320), np.int64), TypeError, "dtype uint8"),
    (np.zeros((200, 320), bool), TypeError, "dtype uint8"),
    (np.zeros((200, 320), np.float32), TypeError, "dtype uint8"),
    (np.zeros((320, 200), np.uint8), ValueError, r"shape \(200, 320\), not \(320, 200\)"),
    (np.zeros((200, 320, 1), np.uint8), ValueError, "shape"),
    (np.zeros(64000, np.uint8), ValueError, "shape"),
    ([[0] * 320] * 200, TypeError, "NumPy array"),
    (None, TypeError, "NumPy array"),
]


@pytest.mark.parametrize("value,kind,text", BAD_STATES)
def test_set_states_refuses_other_shapes_and_dtypes_and_keeps_the_world(wb, value, kind, text):
    before = wb.states()
    with pytest.raises(kind, match=text):
        wb.set_states(value)
    np.testing.assert_array_equal(wb.states(), before)


def test_states_out_must_be_a_whole_writable_array(wb):
    for out in (np.zeros((200, 320), np.int16), np.zeros((200, 640), np.uint8)[:, ::2]):
        with pytest.raises((TypeError, ValueError)):
            wb.states(out=out)
    ro = np.zeros((200, 320), np.uint8)
    ro.flags.writeable = False
    with pytest.raises(ValueError, match="writeable"):
        wb.states(out=ro)


def test_planes_read_and_write_one_bit_of_each_state(wb):
    rng = np.random.default_rng(1)
    a = rng.integers(0, 256, (200, 320), dtype=np.uint8)
    wb.set_states(a)
    for k in range(8):
        np.testing.assert_array_equal(wb.plane(k), (a >> k) & 1 == 1)
    mask = rng.random((200, 320)) < 0.5
    wb.set_plane(3, mask)
    expect = (a & ~np.uint8(8)) | (mask.astype(np.uint8) << 3)
    np.testing.assert_array_equal(wb.states(), expect)
    wb.set_plane(0, np.full((200, 320), 7, np.uint8))  # non-zero sets the bit
    np.testing.assert_array_equal(wb.states() & 1, np.ones((200, 320), np.uint8))
    with pytest.raises(ValueError):
        wb.plane(8)
    with pytest.raises(TypeError):
        wb.set_plane(0, mask.astype(np.int32))


def test_the_table_is_a_writable_view_of_the_rule(wb):
    t = wb.table
    assert t.shape == (65536,) and t.dtype == np.uint8 and t.flags.writeable
    np.testing.assert_array_equal(t, np.arange(65536) >> 8)  # the identity rule
    # Everything becomes state 5, written through the view.
    t[:] = (5 << 7 & 0xFF) | 5 >> 1  # the plane-byte form of state 5
    wb.step()
    assert (wb.states() == 5).all()
    # The view outlives a load: the block is the same, its contents are the new rule.
    wb.load_rule("n(3323)")
    assert np.shares_memory(t, wb.table)
    assert not (t == t[0]).all()
    wb.table = np.zeros(65536, np.uint8)
    assert not wb.table.any()
    with pytest.raises(ValueError):
        wb.table = np.zeros(256, np.uint8)


def test_the_palette_reads_as_8_bit_colours_and_writes_back_unchanged(wb, tmp_path):
    p = wb.palette
    assert p.shape == (256, 3) and p.dtype == np.uint8
    assert p[0].tolist() == [0, 0, 0] and p[1].tolist() == [0, 255, 0] and p[7].tolist() == [255, 255, 255]
    wb.save_palette(tmp_path / "before.jcc")
    wb.palette = p
    wb.save_palette(tmp_path / "after.jcc")
    assert (tmp_path / "before.jcc").read_bytes() == (tmp_path / "after.jcc").read_bytes()
    # Every 8-bit value lands on the nearest of the 64 steps.
    q = np.repeat(np.arange(256, dtype=np.uint8), 3).reshape(256, 3)
    wb.palette = q
    back = wb.palette.astype(int)
    assert (np.abs(back - q) <= 2).all()
    wb.palette = back.astype(np.uint8)
    np.testing.assert_array_equal(wb.palette, back)
    with pytest.raises(ValueError):
        wb.palette = np.zeros((256, 4), np.uint8)


def test_population_counts_the_cells_of_each_state(wb):
    rng = np.random.default_rng(2)
    a = rng.integers(0, 40, (200, 320), dtype=np.uint8)
    a[5, 5] = 255
    wb.set_states(a)
    pop = wb.population()
    assert pop.shape == (256,) and pop.dtype == np.int64
    np.testing.assert_array_equal(pop, np.bincount(a.ravel(), minlength=256))
    # A uniform world: all 64000 in one state.
    wb.set_states(np.full((200, 320), 9, np.uint8))
    assert wb.population()[9] == 64000


def test_the_buffer_holds_what_the_editor_stored(wb):
    rng = np.random.default_rng(4)
    a = rng.integers(0, 256, (200, 320), dtype=np.uint8)
    wb.set_states(a)
    assert not wb.buffer().any()
    wb.buffer_store(2, 6)  # map plane 2 into buffer plane 6
    np.testing.assert_array_equal(wb.buffer(), ((a >> 2) & 1) << 6)
    wb.buffer_store()  # every plane
    np.testing.assert_array_equal(wb.buffer(), a)
    wb.set_states(np.zeros((200, 320), np.uint8))
    wb.buffer_recall()
    np.testing.assert_array_equal(wb.states(), a)
    wb.set_states(np.zeros((200, 320), np.uint8))
    wb.buffer_swap(1, 1)
    np.testing.assert_array_equal(wb.states(), a & 2)
    np.testing.assert_array_equal(wb.buffer(), a & ~np.uint8(2))


@pytest.mark.parametrize("planes,mask", [
    (3, 8), ([0, 2, 5], 0b100101), (range(1, 4), 0b1110), ("1-3", 0b1110), ("0,2,5", 0b100101),
    ("all", 255), ("none", 0), (None, 0), ((), 0),
])
def test_plane_mask_forms(planes, mask):
    assert kineta.plane_mask(planes) == mask


def test_plane_editor_operations_match_numpy(wb):
    rng = np.random.default_rng(6)
    a = rng.integers(0, 256, (200, 320), dtype=np.uint8)

    def bit(x, k):
        return (x >> k) & 1

    ops = {
        "and": lambda x: x & ~np.uint8(1 << 5) | ((bit(x, 1) & bit(x, 5)) << 5),
        "or": lambda x: x & ~np.uint8(1 << 5) | ((bit(x, 1) | bit(x, 5)) << 5),
        "xor": lambda x: x & ~np.uint8(1 << 5) | ((bit(x, 1) ^ bit(x, 5)) << 5),
        "copy": lambda x: x & ~np.uint8(1 << 5) | (bit(x, 1) << 5),
        "swap": lambda x: x & ~np.uint8(0b100010) | (bit(x, 1) << 5) | (bit(x, 5) << 1),
    }
    for op, model in ops.items():
        wb.set_states(a)
        wb.plane_op(op, 1, 5)
        np.testing.assert_array_equal(wb.states(), model(a).astype(np.uint8), err_msg=op)
    for method, model in (("clear_planes", lambda x: x & ~np.uint8(0b1100)),
                          ("set_planes", lambda x: x | np.uint8(0b1100)),
                          ("invert_planes", lambda x: x ^ np.uint8(0b1100))):
        wb.set_states(a)
        getattr(wb, method)("2-3")
        np.testing.assert_array_equal(wb.states(), model(a), err_msg=method)
    wb.set_states(a)
    wb.swap_planes()
    np.testing.assert_array_equal(wb.states(), a & ~np.uint8(3) | (a & 1) << 1 | (a >> 1) & 1)
    wb.set_states(a)
    wb.scroll("down", 3)
    np.testing.assert_array_equal(wb.states(), np.roll(a, 3, axis=0))  # the world wraps

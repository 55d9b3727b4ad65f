"""A run as an animation for Jupyter: a list of RGB frames, shown as a Matplotlib
animation when Matplotlib is there and as a strip of PNG images otherwise."""

import base64

import numpy as np

from ._kineta import encode_png


class Animation:
    """Frames of a run (RGB uint8 arrays of one shape), for notebooks and files.

    In Jupyter it shows itself: with Matplotlib as an animation with its own controls,
    without it as a row of still images. to_html(), strip() and png() give those forms.
    """

    def __init__(self, frames, *, interval=100):
        frames = [np.asarray(f) for f in frames]
        if not frames:
            raise ValueError("an animation needs at least one frame")
        shape = frames[0].shape
        for f in frames:
            if f.dtype != np.uint8 or f.ndim != 3 or f.shape[2] != 3:
                raise ValueError("frames must be RGB uint8 arrays of shape (height, width, 3)")
            if f.shape != shape:
                raise ValueError("frames must all have the same shape")
        self.frames = frames
        self.interval = interval

    def __len__(self):
        return len(self.frames)

    def strip(self, *, columns=None, gap=2):
        """All frames in one RGB array, left to right in rows of `columns` frames."""
        n = len(self.frames)
        columns = n if columns is None else max(1, min(columns, n))
        rows = -(-n // columns)
        h, w, _ = self.frames[0].shape
        out = np.full((rows * h + (rows - 1) * gap, columns * w + (columns - 1) * gap, 3), 255, np.uint8)
        for i, f in enumerate(self.frames):
            r, c = divmod(i, columns)
            out[r * (h + gap):r * (h + gap) + h, c * (w + gap):c * (w + gap) + w] = f
        return out

    def png(self, *, columns=None):
        """The strip as the bytes of a PNG image."""
        return encode_png(self.strip(columns=columns))

    def to_html(self, *, matplotlib=None):
        """HTML for the animation: Matplotlib's player when available, else <img> tags.

        matplotlib=False forces the image strip; True insists on Matplotlib.
        """
        if matplotlib is not False:
            try:
                return self._matplotlib_html()
            except ImportError:
                if matplotlib:
                    raise
        images = "".join(
            '<img style="margin:1px;image-rendering:pixelated" src="data:image/png;base64,%s"/>'
            % base64.b64encode(encode_png(f)).decode("ascii") for f in self.frames)
        return '<div style="display:flex;flex-wrap:wrap">%s</div>' % images

    def _matplotlib_html(self):
        import matplotlib
        from matplotlib import animation, pyplot

        h, w, _ = self.frames[0].shape
        with matplotlib.rc_context({"animation.embed_limit": 256}):
            fig = pyplot.figure(figsize=(w / 100, h / 100), dpi=100)
            try:
                ax = fig.add_axes([0, 0, 1, 1])
                ax.set_axis_off()
                shown = ax.imshow(self.frames[0], interpolation="nearest")

                def draw(i):
                    shown.set_data(self.frames[i])
                    return (shown,)

                anim = animation.FuncAnimation(fig, draw, frames=len(self.frames), interval=self.interval,
                                               blit=True)
                return anim.to_jshtml()
            finally:
                pyplot.close(fig)

    def _repr_html_(self):
        return self.to_html()


def animate(workbench, generations, *, every=1, zoom=1, interval=100):
    """Run `generations` generations of workbench and return them as an Animation.

    One frame before the run and one after every `every` generations; zoom 1, 2 or '1:K'
    (zoomed out, as Workbench.image).
    """
    return Animation(workbench.frames(generations, every=every, zoom=zoom), interval=interval)

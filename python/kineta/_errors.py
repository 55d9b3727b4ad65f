"""The exceptions and warnings of the kineta package (made here so that they read as
ordinary Python classes; the compiled module raises them)."""


class Error(Exception):
    """A command of the workbench failed; the text is the program's own message."""


class FileError(Error, OSError):
    """A command failed because of a file: a kineta.Error that is also an OSError.

    filename names the file; str() is the program's message alone.
    """

    def __str__(self):
        return str(self.args[0]) if self.args else ""


class Diagnostic(UserWarning):
    """A line the program writes to its standard error stream, such as a syntax error in a
    text pattern file."""


for _c in (Error, FileError, Diagnostic):
    _c.__module__ = "kineta"

# The Windows program: the same main window over the Win32 backend of the
# window toolkit layer.

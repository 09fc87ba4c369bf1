// Placeholder; the scriptable stand-in replaces this file.

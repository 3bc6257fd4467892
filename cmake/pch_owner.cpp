// Owner of the shared precompiled header; it has nothing of its own to compile.

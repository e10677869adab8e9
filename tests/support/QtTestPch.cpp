// The source the precompiled Qt Test header is built beside; it compiles to nothing.

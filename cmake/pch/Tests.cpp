// The target that owns the tests' precompiled header.

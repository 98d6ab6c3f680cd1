// The target that makes the tests' precompiled header (test_pch.hpp); it has no code of its own.

// The target that makes the libraries' precompiled header (std_pch.hpp); it has no code of its own.

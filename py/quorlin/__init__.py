"""quorlin: computational number theory and computer algebra in native code.

The engines live in the extension module ``quorlin._native``: its submodules ``modsym``,
``ap`` and ``mf``, and the root functions ``call`` (JSON requests), ``sym_call`` (symbolic
requests) and ``mpoly_call`` (binary polynomial requests).
"""

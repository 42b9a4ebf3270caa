"""The build backend of `pip install .`: meson-python's hooks, or one line that says how to get
them where they are missing, as they are in an environment without its own site packages that is
asked to build without isolation."""

try:
    import mesonpy
except ImportError as error:
    raise SystemExit(f"error: the build backend meson-python is missing ({error}); on Debian, "
                     "scripts/install-packages build viewer wheel installs it, or let pip fetch "
                     "it by leaving out --no-build-isolation") from None

HOOKS = ("build_sdist", "build_wheel", "build_editable", "get_requires_for_build_sdist",
         "get_requires_for_build_wheel", "get_requires_for_build_editable",
         "prepare_metadata_for_build_wheel", "prepare_metadata_for_build_editable")
globals().update((name, getattr(mesonpy, name)) for name in HOOKS if hasattr(mesonpy, name))

"""Fits smooth functions to scattered data, and turns them into meshes that can be measured."""

from ._Korvane import *  # noqa: F401, F403
from ._Korvane import __version__  # noqa: F401

"""Reading: the scan files' reader, and what the steps take from it."""

from scan_files import (LEAST_POINTS, Scan, ScanError, feedback, read,  # noqa: F401 (for the steps)
                        reason, unit_vectors)

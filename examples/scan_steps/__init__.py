"""The demo's steps from a scan to a checked mesh, a module each: reading, cleaning, measuring,
orienting, fitting, meshing and checking, in the frame (`frame`) that `steps.reconstruct` runs
them in. Each constant sits beside the rule that it sets."""

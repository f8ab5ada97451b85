# Empty dependencies file for plat_core.
# This may be replaced when dependencies are built.

# Empty dependencies file for zelk-sys.
# This may be replaced when dependencies are built.

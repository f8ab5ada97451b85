# Empty compiler generated dependencies file for zelk_test_support.
# This may be replaced when dependencies are built.

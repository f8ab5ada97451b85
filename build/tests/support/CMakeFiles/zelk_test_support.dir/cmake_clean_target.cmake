file(REMOVE_RECURSE
  "libzelk_test_support.a"
)

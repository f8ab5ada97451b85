file(REMOVE_RECURSE
  "libplat_core.a"
)

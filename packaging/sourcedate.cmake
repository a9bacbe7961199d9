# Run by CPack before it packs the staged files: every time in the package (its tar and ar members)
# and in the debug package (dpkg-deb) is the newest changelog entry's, so that the same sources make
# the same package whenever it is made.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_PEXI_SOURCE_DATE_EPOCH})

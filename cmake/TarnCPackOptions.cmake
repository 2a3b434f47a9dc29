# Read by CPack when it makes the packages (CPACK_PROJECT_CONFIG_FILE). Each
# Debian package takes its summary from the first line of its component's
# description; CPack would put the project's summary line before it.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

# cmake -DTO=<file> -P VersionStamp.cmake: writes the run-time folder's version stamp, the 4 bytes of
# 0x0133794A in little-endian order that the start-up checks for.
string(ASCII 74 121 51 1 stamp)
file(WRITE "${TO}" "${stamp}")

# cmake -DIN=FILE -DOUT=FILE -P crlf_text.cmake: copies a text file with CRLF line ends,
# the ones every Windows editor shows as lines.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")

# cmake -DIN=FILE -DOUT=FILE -P crlf.cmake: a copy of a text file whose
# every line ends in CR LF, whatever it ended in before.
file(READ ${IN} text)
string(REGEX REPLACE "\r?\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")

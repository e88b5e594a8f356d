# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=kName -DHEADER=target.h -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the one long line so compilers and editors stay happy.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
if(size EQUAL 0)
    set(bytes "0")
    set(array_len 1)
else()
    set(array_len ${size})
endif()
file(WRITE "${OUTPUT}" "#include \"${HEADER}\"\n\nnamespace quarvel::embedded {\n\nalignas(16) const std::uint8_t ${NAME}[${array_len}] = {\n${bytes}\n};\nconst std::size_t ${NAME}Size = ${size};\n\n}  // namespace quarvel::embedded\n")

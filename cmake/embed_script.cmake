# cmake -DINPUT=<script.js> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -DHEADER=<header> -P embed_script.cmake
#
# Writes a C++ source that holds the JavaScript file INPUT whole, as the std::string_view
# tovik::browser::SYMBOL that HEADER declares, so that a script the program runs in a page
# lives in a file of its own, where a linter and node's tests reach it. The text must not
# hold the raw string's closing delimiter.
file(READ "${INPUT}" text)
string(FIND "${text}" ")tovik_script\"" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the delimiter of the raw string that embeds it")
endif()
file(WRITE "${OUTPUT}"
  "// Written at build time from ${INPUT}; edit that file instead.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace tovik::browser {\n\n"
  "const std::string_view ${SYMBOL} = R\"tovik_script(${text})tovik_script\";\n\n"
  "}  // namespace tovik::browser\n")

// The parser of one command line (grammar.y). Returns 0 when the line was a
// command, an empty line or the end of a file, and 1 when it ended in a syntax
// error (Bison's convention).
#pragma once

int yyparse();

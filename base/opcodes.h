#pragma once
// Every instruction of the code files under one name, in opcode order: the
// mnemonic the assembler and the disassembler write, the inline operands that
// follow the opcode byte, and what it does. Code names an opcode only through
// Op; the facts tools need (kind, guard, stack effect, selector) are keyed by
// it in core/opcode_info.cpp, and docs/architecture.md says where each handler is.
//
// Operand forms: B one byte; W one word; J a jump word (relative for JMP,
// JMP2, JMP3, absolute otherwise); L a block: header word H, then H & 0x0FFF
// bytes; "W data": W, then W bytes pushed by address ("even": the address is
// rounded up to even); "B B bytes w L": the row display's flags, then a block.
// Commands this system does not have are named X and their number; their
// guard (1 changes the database, 2 not while a command runs) is tested before
// the run ends with fatal error 7.
#include <cstdint>

namespace marlin {

enum class Op : uint8_t {
  TYPEERR = 0,      //               : abort the evaluation (code 1)
  ABS = 1,          //               : absolute value
  DIM = 2,          //               : positive difference
  EXP = 3,          //               : e to the power
  LOG = 4,          //               : natural logarithm
  LOG10 = 5,        //               : common logarithm
  SQRT = 6,         //               : square root
  AVE = 7,          // B count       : average of B operands
  MAX = 8,          // B count       : largest of B operands
  MIN = 9,          // B count       : smallest of B operands
  MOD = 10,         //               : remainder
  SIGN = 11,        //               : magnitude of the first with the sign of the second
  ACOS = 12,        //               : arc cosine
  ASIN = 13,        //               : arc sine
  ATAN = 14,        //               : arc tangent
  ATAN2 = 15,       //               : arc tangent of a quotient
  COS = 16,         //               : cosine
  SIN = 17,         //               : sine
  TAN = 18,         //               : tangent
  COSH = 19,        //               : hyperbolic cosine
  SINH = 20,        //               : hyperbolic sine
  TANH = 21,        //               : hyperbolic tangent
  AINT = 22,        //               : truncate to a whole number
  ANINT = 23,       //               : round to a whole number
  INT = 24,         //               : truncate to an INTEGER
  NINT = 25,        //               : round to an INTEGER
  FLOAT = 26,       //               : convert to a NUMBER
  CTXT = 27,        //               : a value as TEXT
  ICHAR = 28,       //               : character code of a text
  CHAR = 29,        //               : text of a character code
  SFIL = 30,        //               : text filled with a character
  SGET = 31,        //               : part of a text
  SLEN = 32,        //               : length of a text
  SLOC = 33,        //               : position of a text in a text
  SMOVE = 34,       //               : move part of a text into another
  SPUT = 35,        //               : put a text into a text
  STRIM = 36,       //               : text without trailing blanks
  ULC = 37,         //               : text in lower case
  LUC = 38,         //               : text in upper case
  ICAP1 = 39,       //               : capitalise the first word
  ICAP2 = 40,       //               : capitalise every word
  CTR = 41,         //               : centre a text in a width
  LJS = 42,         //               : left-justify a text in a width
  RJS = 43,         //               : right-justify a text in a width
  RDATE = 44,       //               : DATE from year, month and day
  RTIME = 45,       //               : TIME from hours, minutes and seconds
  JDATE = 46,       //               : day of the year
  IDAY = 47,        //               : day of the month
  IDWK = 48,        //               : day of the week as a number
  TDWK = 49,        //               : day of the week as a text
  IMON = 50,        //               : month as a number
  TMON = 51,        //               : month as a text
  IYR = 52,         //               : year
  IHR = 53,         //               : hours of a TIME
  IMIN = 54,        //               : minutes of a TIME
  ISEC = 55,        //               : seconds of a TIME
  FV1 = 56,         //               : future value (first form)
  FV2 = 57,         //               : future value (second form)
  PV1 = 58,         //               : present value (first form)
  PV2 = 59,         //               : present value (second form)
  PMT1 = 60,        //               : payment (first form)
  PMT2 = 61,        //               : payment (second form)
  RATE1 = 62,       //               : interest rate (first form)
  RATE2 = 63,       //               : interest rate (second form)
  RATE3 = 64,       //               : interest rate (third form)
  TERM1 = 65,       //               : number of periods (first form)
  TERM2 = 66,       //               : number of periods (second form)
  TERM3 = 67,       //               : number of periods (third form)
  IFEQ = 68,        //               : the third operand when the first two are equal, else the fourth
  IFLT = 69,        //               : the third operand when the first is less than the second, else the fourth
  IFGT = 70,        //               : the third operand when the first is greater than the second, else the fourth
  ADD = 71,         //               : add
  SUB = 72,         //               : subtract
  MUL = 73,         //               : multiply
  DIV = 74,         //               : divide
  POW = 75,         //               : raise to a power
  RCNE = 76,        //               : row count unequal to the operand
  PCT = 77,         //               : percentage
  X78 = 78,         //               : absent command, no guard
  EVALRET = 79,     //               : evaluate the sequence on the stack and return its result
  X80 = 80,         //               : absent command, no guard
  VARZ = 81,        //               : as VAR, a null Value as zero
  CLEAR = 82,       // B             : clear variables
  EOS = 83,         //               : end of a statement: empty the stack region
  NEG = 84,         //               : negate
  SEC = 85,         //               : a column of the secondary row
  SECVAR = 86,      //               : a column of the secondary row, else a Variable, else the name itself
  ROUTE = 87,       // B             : route output to screen, printer or file
  COND = 88,        //               : pop a condition and return it: FALSE "not satisfied", else "satisfied"
  SAT = 89,         //               : return "satisfied"
  JMP = 90,         // J             : jump relative to the opcode
  BAD = 91,         //               : opcode with no function: fatal error
  X92 = 92,         //               : absent command, no guard
  X93 = 93,         //               : absent command, no guard
  JMP2 = 94,        // J             : jump relative to the opcode (a condition entered for its row part only)
  JMP3 = 95,        // J             : jump relative to the opcode (a condition entered for its COUNT part only)
  X96 = 96,         //               : absent command, guard 2
  X97 = 97,         //               : absent command, guard 3
  X98 = 98,         //               : absent command, guard 3
  X99 = 99,         //               : absent command, guard 3
  CONST = 100,      // W             : push a constant of the entry
  CONSTA = 101,     // W             : push a constant of the segment
  FETCH = 102,      //               : value of the variable on the stack
  CTXN = 103,       //               : type context from a variable
  CAT = 104,        //               : concatenate texts
  X105 = 105,       //               : absent command, guard 2
  GOTO = 106,       // J             : jump to an offset of the block
  X107 = 107,       //               : absent command, guard 3
  AND = 108,        //               : pop a condition; FALSE returns "not satisfied", TRUE goes on
  OR = 109,         //               : pop a condition; TRUE returns "satisfied", FALSE goes on
  ANDNOT = 110,     //               : pop a condition; TRUE returns "not satisfied", FALSE goes on
  ORNOT = 111,      //               : pop a condition; FALSE returns "satisfied", TRUE goes on
  EXISTS = 112,     //               : the operand is not null
  FAILS = 113,      //               : the operand is null
  EQ = 114,         //               : equal (the converting comparison)
  NE = 115,         //               : unequal (the converting comparison)
  GE = 116,         //               : greater or equal (the converting comparison)
  GT = 117,         //               : greater (the converting comparison)
  LT = 118,         //               : less (the converting comparison)
  LE = 119,         //               : less or equal (the converting comparison)
  CONTAINS = 120,   //               : text contains a pattern
  EQA = 121,        //               : equal (the plain comparison, column to column)
  NEA = 122,        //               : unequal (the plain comparison, column to column)
  GEA = 123,        //               : greater or equal (the plain comparison, column to column)
  GTA = 124,        //               : greater (the plain comparison, column to column)
  LTA = 125,        //               : less (the plain comparison, column to column)
  LEA = 126,        //               : less or equal (the plain comparison, column to column)
  RCEQ = 127,       //               : row count equal to the operand
  RCGE = 128,       //               : row count at least the operand
  RCGT = 129,       //               : row count above the operand
  RCLT = 130,       //               : row count below the operand
  RCLE = 131,       //               : row count at most the operand
  TRUE = 132,       //               : push TRUE
  VARQ = 133,       //               : as VARZ, or the name itself when no Variable has it
  X134 = 134,       //               : absent command, no guard
  INPUT = 135,      // B             : ask for values with the field editor
  X136 = 136,       //               : absent command, guard 2
  X137 = 137,       //               : absent command, guard 3
  X138 = 138,       //               : absent command, guard 2
  DECLARE = 139,    // B             : declare variables
  ASSIGNX = 140,    //               : evaluate the sequence and assign it
  SET = 141,        // B             : change a setting
  MSGCTL = 142,     // B             : message control
  X143 = 143,       //               : absent command, guard 2
  X144 = 144,       //               : absent command, guard 3
  SHOW = 145,       // B             : show values on the screen
  X146 = 146,       //               : absent command, no guard
  X147 = 147,       //               : absent command, no guard
  X148 = 148,       //               : absent command, guard 3
  X149 = 149,       //               : absent command, guard 2
  BELL = 150,       //               : sound the bell
  X151 = 151,       //               : absent command, guard 3
  X152 = 152,       //               : absent command, guard 3
  MENU = 153,       // B             : show a menu and take a choice
  X154 = 154,       //               : absent command, guard 3
  X155 = 155,       //               : absent command, no guard
  CTXV = 156,       //               : type context from a value
  X157 = 157,       //               : absent command, no guard
  X158 = 158,       //               : absent command, no guard
  X159 = 159,       //               : absent command, guard 2
  COLZ = 160,       //               : as COL, a null Value as zero
  X161 = 161,       //               : absent command, guard 3
  X162 = 162,       //               : absent command, guard 3
  X163 = 163,       //               : absent command, guard 3
  TRUE2 = 164,      //               : push TRUE (limit of a condition)
  FALSE = 165,      //               : push FALSE
  X166 = 166,       //               : absent command, no guard
  PAIR = 167,       //               : return the top two entries as a two-entry record
  BAD2 = 168,       //               : opcode with no function: fatal error
  ASSIGN = 169,     //               : assign a value to a variable
  X170 = 170,       //               : absent command, no guard
  X171 = 171,       //               : absent command, guard 2
  X172 = 172,       //               : absent command, guard 3
  NOT = 173,        //               : pop a condition and return it negated: TRUE "not satisfied", else "satisfied"
  CTXCONV = 174,    //               : convert by the type context
  ERASE = 175,      //               : erase files
  AUTOCONV = 176,   //               : convert automatically
  X177 = 177,       //               : absent command, no guard
  PAGE = 178,       //               : start a new page
  OPENDB = 179,     // B             : open a database
  WAITKEY = 180,    //               : wait for a key
  X181 = 181,       //               : absent command, guard 3
  X182 = 182,       //               : absent command, guard 3
  X183 = 183,       //               : absent command, guard 2
  X184 = 184,       //               : absent command, guard 2
  X185 = 185,       //               : absent command, guard 3
  X186 = 186,       //               : absent command, guard 3
  X187 = 187,       //               : absent command, guard 2
  X188 = 188,       //               : absent command, guard 3
  DATA = 189,       // W data        : push inline data by address
  X190 = 190,       //               : absent command, guard 3
  RET = 191,        //               : return
  COLVAR = 192,     //               : a column of the current row, else a Variable, else the name itself
  POPRET = 193,     //               : return the top entry
  FETCHX = 194,     //               : evaluate the sequence and fetch its value
  RUN = 195,        // B             : run a procedure
  TYPE = 196,       //               : type a file on the screen
  SCREEN = 197,     // B             : write a block of screen text
  WRITE = 198,      // B             : write values
  X199 = 199,       //               : absent command, no guard
  EXEC = 200,       // B             : run an outside program
  X201 = 201,       //               : absent command, guard 3
  X202 = 202,       //               : absent command, guard 2
  X203 = 203,       //               : absent command, guard 2
  X204 = 204,       //               : absent command, guard 3
  X205 = 205,       //               : absent command, no guard
  X206 = 206,       //               : absent command, guard 2
  X207 = 207,       //               : absent command, guard 3
  X208 = 208,       //               : absent command, no guard
  X209 = 209,       //               : absent command, guard 2
  CLS = 210,        // B             : clear the screen
  ZERO = 211,       //               : push the INTEGER zero
  ROWS = 212,       // B B bytes w L : list the rows of a table or view through the row display
  INT8 = 213,       // B             : push a small INTEGER
  NULLT = 214,      //               : push the null TEXT
  DRIVE = 215,      //               : current drive (null TEXT here)
  PATH = 216,       //               : current path (null TEXT here)
  DISKSP = 217,     //               : free disk space (null INTEGER here)
  FILE = 218,       //               : file facts (null INTEGER here)
  X219 = 219,       //               : absent command, no guard
  X220 = 220,       //               : absent command, no guard
  X221 = 221,       //               : absent command, no guard
  X222 = 222,       //               : absent command, guard 2
  X223 = 223,       //               : absent command, no guard
  X224 = 224,       //               : absent command, guard 2
  X225 = 225,       //               : absent command, guard 2
  X226 = 226,       //               : absent command, no guard
  LISTND = 227,     //               : a variable's text as a list: name [= D] per item
  LISTNV = 228,     //               : a variable's text as a list: name [= value] per item
  LISTNVS = 229,    //               : a variable's text as a list: name [= value] [= S] per item
  LISTN = 230,      //               : a variable's text as a list: name per item
  END = 231,        //               : end the run
  RET2 = 232,       //               : return
  VAR = 233,        //               : the Value of the Variable the name on the stack names
  COL = 234,        //               : the Value of the current row's column the name on the stack names
  X235 = 235,       //               : absent command, guard 3
  X236 = 236,       //               : absent command, guard 3
  CHOOSE = 237,     // B             : pick a table or column from a list
  BETWEEN = 238,    //               : within a range
  NBETWEEN = 239,   //               : outside a range
  NCONTAINS = 240,  //               : text does not contain a pattern
  IN = 241,         // B             : in a list of B values
  NOTIN = 242,      // B             : not in a list of B values
  EVAL = 243,       //               : evaluate the sequence on the stack and push its result as TRUE or FALSE
  SAT2 = 244,       //               : return "satisfied"
  X245 = 245,       //               : absent command, guard 3
  X246 = 246,       //               : absent command, guard 3
  X247 = 247,       //               : absent command, guard 2
  STATS = 248,      // B L           : compute row statistics
  X249 = 249,       //               : absent command, no guard
  DATAE = 250,      // W data even   : push inline data by even address
  X251 = 251,       //               : absent command, guard 3
  X252 = 252,       //               : absent command, guard 3
  X253 = 253,       //               : absent command, guard 3
  TEST = 254,       // J             : evaluate the sequence; jump unless satisfied
  NOP = 255,        //               : no operation
};

// The opcode byte of an instruction, for code that reads or writes bytes.
constexpr uint8_t op_byte(Op op) { return static_cast<uint8_t>(op); }

}  // namespace marlin

; The browser tests' application: a frame, a field that takes a word, and
; what the word asks for, until "end":
;   list   the rows of ITEM in the database WEBDB (paged)
;   lines  the numbers 1 to 10 000, a line each
;   many   numbers, a line each, without end
;   file   asks for a file name and types the file
;   fail   a fatal error (exit status 1)
;   other  "You typed: " and the word
.section "MARLIN.APP"
.block "MARLIN"
        CLS 0
        EOS
        CONST frame_top
        INT8 1
        INT8 1
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_bottom
        INT8 3
        INT8 1
        CONST cyan
        WRITE 0x83
        EOS
        CONST ready
        INT8 2
        INT8 3
        CONST yellow
        WRITE 0x83
        EOS
ask:    CONST v_word
        INT8 20
        CONST p_word
        INT8 5
        INT8 3
        INPUT 0x12
        EOS
        DATA {
            CONSTA v_word
            FETCH
            CONSTA k_end
            EQ
            COND
        }
        TEST not_end
        END
not_end:
        DATA {
            CONSTA v_word
            FETCH
            CONSTA k_fail
            EQ
            COND
        }
        TEST not_fail
        BAD
not_fail:
        DATA {
            CONSTA v_word
            FETCH
            CONSTA k_list
            EQ
            COND
        }
        TEST not_list
        CONST db_name
        OPENDB 1
        EOS
        CONST c_name
        INT8 0
        CONST c_n
        INT8 0
        CONST t_item
        ROWS 0 [0 0] 0 { }
        EOS
        CONST t_listed
        WRITE 1
        EOS
        GOTO ask
not_list:
        DATA {
            CONSTA v_word
            FETCH
            CONSTA k_lines
            EQ
            COND
        }
        TEST not_lines
        CONST last
        CONST n_lines
        JMP count
not_lines:
        DATA {
            CONSTA v_word
            FETCH
            CONSTA k_many
            EQ
            COND
        }
        TEST not_many
        CONST last
        CONST n_many
count:  ASSIGN
        EOS
        CLS 0
        EOS
        CONST v_i
        CONST one
        ASSIGN
        EOS
line:   CONST v_i
        FETCH
        WRITE 1
        EOS
        CONST v_i
        CONST v_i
        FETCH
        CONST one
        ADD
        ASSIGN
        EOS
        DATA {
            CONSTA v_i
            FETCH
            CONST last
            FETCH
            LE
            COND
        }
        TEST lines_done
        GOTO line
lines_done:
        CONST t_lines_done
        WRITE 1
        EOS
        GOTO ask
not_many:
        DATA {
            CONSTA v_word
            FETCH
            CONSTA k_file
            EQ
            COND
        }
        TEST not_file
        CONST v_file
        INT8 60
        CONST p_file
        INT8 7
        INT8 3
        INPUT 0x12
        EOS
        CLS 0
        EOS
        CONST v_file
        FETCH
        TYPE
        EOS
        CONST t_typed
        WRITE 1
        EOS
        GOTO ask
not_file:
        CONST t_echo
        CONST v_word
        FETCH
        CAT
        INT8 9
        INT8 3
        WRITE 0x03
        EOS
        GOTO ask

frame_top:    .text "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB"
frame_bottom: .text "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC"
ready:        .text "WEB TEST READY"
cyan:         .text "LIGHT CYAN"
yellow:       .text "YELLOW"
v_word:       .text "WORD"
p_word:       .text "Word:"
v_file:       .text "FILE"
p_file:       .text "File:"
v_i:          .text "I"
k_end:        .text "end"
k_fail:       .text "fail"
k_list:       .text "list"
k_lines:      .text "lines"
k_many:       .text "many"
k_file:       .text "file"
db_name:      .text "WEBDB"
t_item:       .text "ITEM"
c_name:       .text "NAME"
c_n:          .text "N"
one:          .integer 1
last:         .text "LAST"
n_lines:      .integer 10000
n_many:       .integer 999999999
t_listed:     .text "Listed."
t_lines_done: .text "Lines done."
t_typed:      .text "Typed."
t_echo:       .text "You typed:"
.end

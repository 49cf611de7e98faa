; The demo's questions before its report, asked with the field editor: a
; title for the report, the number of copies, the date the report is made
; for and, by a single keystroke, whether to write the report now (the main
; block writes it for y or Y). The answers are left in
; the variables TITLE (TEXT), COPIES (INTEGER), ASOF (DATE) and ANSWER (the
; key: "y", "n", "[ESC]", ...) for the blocks that follow. Run as a procedure
; block; it returns after the last answer. A value that does not fit its
; variable (letters for the copies, 2/30/88 for the date) is reported at the
; end of its statement and the variable keeps what it had.
.section "ASK"
.block "ASK"
        INT8 14
        INT8 25
        CLS 2
        EOS
        CONST heading
        INT8 14
        INT8 5
        CONST yellow
        WRITE 0x83
        EOS
        ; The title: any text, at most 40 characters.
        CONST v_title
        INT8 40
        CONST p_title
        INT8 16
        INT8 5
        INPUT 0x12
        EOS
        ; The copies: declared first, so that the entry must be a number.
        CONST v_copies
        DECLARE 1
        EOS
        CONST v_copies
        INT8 2
        CONST p_copies
        INT8 17
        INT8 5
        INPUT 0x12
        EOS
        ; The date, in the date order of the settings, one row lower: the
        ; row between keeps the message when the copies are refused.
        CONST v_asof
        DECLARE 4
        EOS
        CONST v_asof
        INT8 10
        CONST p_asof
        INT8 19
        INT8 5
        INPUT 0x12
        EOS
        ; One key decides (the row above is left for the date's message).
        CONST v_answer
        INT8 0
        CONST p_answer
        INT8 22
        INT8 5
        INPUT 0x12
        EOS
        RET

heading:   .text "Report settings (Enter ends a field, Esc leaves it empty)"
yellow:    .text "YELLOW"
v_title:   .text "TITLE"
p_title:   .text "Title of the report:  "
v_copies:  .text "COPIES"
p_copies:  .text "Copies (1 to 99):     "
v_asof:    .text "ASOF"
p_asof:    .text "Report date:          "
v_answer:  .text "ANSWER"
p_answer:  .text "Print the report now? (y/n) "
.end

; B6: one million turns of a loop whose body is the kind of code applications
; run: a piece of a text taken with SGET and compared, a counter raised under
; an IF, CURRENCY arithmetic, a procedure run with an argument, and the loop's
; own counter and test. At the end the counter, the total and the last
; argument the procedure saw are shown, so that the runner can check them.
.application "B6.APP"
.section "B6.APP"
.block "B6"
        CONST v_i               ; SET I = 0
        ZERO
        ASSIGN
        EOS
        CONST v_hits            ; SET HITS = 0
        ZERO
        ASSIGN
        EOS
        CONST v_total           ; SET TOTAL = 0.00
        CONST nought
        ASSIGN
        EOS
        CONST v_code            ; SET CODE = "PARIS-0042"
        CONST code
        ASSIGN
        EOS
loop:   CONST v_piece           ; SET PIECE = SGET(CODE, 5, 1)
        CONST v_code
        FETCH
        CONST five
        CONST one
        SGET
        ASSIGN
        EOS
        DATA {                  ; IF PIECE = "PARIS"
            CONST v_piece
            FETCH
            CONST paris
            EQ
            COND
        }
        TEST skip
        CONST v_hits            ;   SET HITS = HITS + 1
        CONST v_hits
        FETCH
        CONST one
        ADD
        ASSIGN
        EOS
skip:   CONST v_total           ; SET TOTAL = TOTAL + PRICE
        CONST v_total
        FETCH
        CONST price
        ADD
        ASSIGN
        EOS
        CONST bump              ; RUN BUMP IN B6.APP WITH I
        CONST section
        CONST v_i
        FETCH
        RUN 0x81
        EOS
        CONST v_i               ; SET I = I + 1
        CONST v_i
        FETCH
        CONST one
        ADD
        ASSIGN
        EOS
        DATA {                  ; I >= limit: done, else round again
            CONST v_i
            FETCH
            CONST limit
            GE
            COND
        }
        TEST loop
        CONST v_hits
        SHOW 1
        EOS
        CONST v_total
        SHOW 1
        EOS
        CONST v_last
        SHOW 1
        EOS
        RET
v_i:     .text "I"
v_hits:  .text "HITS"
v_total: .text "TOTAL"
v_code:  .text "CODE"
v_piece: .text "PIECE"
v_last:  .text "LAST"
code:    .text "PARIS-0042"
paris:   .text "PARIS"
bump:    .text "BUMP"
section: .text "B6.APP"
nought:  .currency 0
price:   .currency 12.34
one:     .integer 1
five:    .integer 5
limit:   .integer 1000000
.end
.block "BUMP"                   ; SET LAST = %1
        CONST v_last
        CONST arg
        FETCH
        ASSIGN
        EOS
        RET
v_last:  .text "LAST"
arg:     .text "%1"
.end

; B6 with its operands in Variables: the same loop as program.asm, but the
; piece is compared with a Variable (CITY) and the amount added is a Variable
; (PRICE), so that neither statement has a constant operand. At the end the
; counter, the total and the last argument the procedure saw are shown, so
; that the runner can check them.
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
        CONST v_city            ; SET CITY = "PARIS"
        CONST paris
        ASSIGN
        EOS
        CONST v_price           ; SET PRICE = 12.34
        CONST price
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
        DATA {                  ; IF PIECE = CITY
            CONST v_piece
            FETCH
            CONST v_city
            FETCH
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
        CONST v_price
        FETCH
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
v_city:  .text "CITY"
v_price: .text "PRICE"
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

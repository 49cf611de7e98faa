; The demo's options, set once at its start (RUN "OPTIONS" IN "OPTIONS"):
; the error variable ERRCODE, through which the other parts read the last
; ErrorCode, and the forms the demo was written for. No database is open yet,
; so nothing is written back to one; a database opened later brings the forms
; it stores.
.section "OPTIONS"
.block "OPTIONS"
        CONST v_err             ; ERRCODE reads the last ErrorCode from now on
        MSGCTL 2
        EOS
        CONST d_picture         ; dates shown as 02/29/88 ...
        SET 0x66
        EOS
        CONST d_order           ; ... and typed month first
        SET 0x67
        EOS
        CONST symbol            ; currency: "$" before the amount, 2 decimals,
        CONST two               ; "," between groups and "." before the decimals
        CONST convention
        SET 0x64
        EOS
        CONST null_text
        SET 0x84
        EOS
        CONST page              ; listings: 20 lines a page, 79 characters a line
        SET 0x82
        EOS
        CONST width
        SET 0x8A
        EOS
        RET

v_err:      .text "ERRCODE"
d_picture:  .text "MM/DD/YY"
d_order:    .text "MM/DD/YY"
symbol:     .text "$"
two:        .integer 2
convention: .text "B"
null_text:  .text "-0-"
page:       .integer 20
width:      .integer 79
.end

; The demo's view listing: BIGORDER joins the customers with their orders on
; CUSTNO (orders of more than 5 pieces); the block lists it like a table,
; biggest quantity first, in the database LISTING has opened.
.section "VIEWLIST"
.block "VIEWLIST"
        CONST c_name
        INT8 0
        CONST c_orderno
        INT8 0
        CONST c_qty
        INT8 0
        CONST v_bigorder
        CONST c_qty             ; one sort key, descending (bit 4)
        ROWS 0 [0 0 0] 0x11 { }
        EOS
        RET

v_bigorder: .text "BIGORDER"
c_name:     .text "NAME"
c_orderno:  .text "ORDERNO"
c_qty:      .text "QTY"
.end

; The demo's statistics of its database (DEMO in the current directory), and
; the clean-up of the files the demo writes:
;   STATS     opens DEMO unless it is open already (OPEN in DATABASE) and
;             shows
;             - every statistic of the products' prices;
;             - the average quantity of the larger orders (QTY > 5), kept in
;               the variable AVGQTY and shown from there;
;             - how many orders there are (ROWS, no row read);
;             - the total quantity of the big orders (the view BIGORDER)
;               of the customers in Springfield.
;   CLEANUP   erases the report file once the report has been written
;             (REPORT leaves "yes" in REPORTED); each erased file is named.
.section "STATS"
.block "STATS"
        CONST open              ; DEMO, read-only, unless it is open already
        CONST database
        RUN 0x80
        EOS
        CLS 0
        EOS
        CONST t_head
        WRITE 1
        EOS
        CONST t_blank
        WRITE 1
        EOS
        ; Every statistic of PRICE (a CURRENCY column, given by name).
        CONST c_price
        CONST t_product
        STATS 0x20 { }
        EOS
        CONST t_blank
        WRITE 1
        EOS
        ; AVERAGE (4) of QTY over the orders with QTY > 5, stored (0x80).
        CONST v_avgqty
        CONST c_qty
        CONST t_orders
        STATS 0xA4 {
            .where "QTY > 5"
        }
        EOS
        CONST t_avg
        WRITE 1
        EOS
        CONST v_avgqty
        FETCH
        WRITE 1
        EOS
        ; ROWS (8) of ORDERS without a column (0x40).
        CONST t_orders
        STATS 0x48 { }
        EOS
        CONST t_blank
        WRITE 1
        EOS
        ; SUM (5) of QTY over the view BIGORDER, read through its join, for
        ; the customers in Springfield.
        CONST t_bigsum
        WRITE 1
        EOS
        CONST c_qty
        CONST v_bigorder
        STATS 0x25 {
            .where "CITY = Springfield"
        }
        EOS
        RET

open:      .text "OPEN"
database:  .text "DATABASE"
t_product: .text "PRODUCT"
t_orders:  .text "ORDERS"
v_bigorder: .text "BIGORDER"
c_price:   .text "PRICE"
c_qty:     .text "QTY"
v_avgqty:  .text "AVGQTY"
t_head:    .text "Statistics of the demo database: the prices of the products"
t_avg:     .text "Average quantity of the orders of more than 5 (AVGQTY):"
t_bigsum:  .text "Big orders (BIGORDER) of the customers in Springfield:"
t_blank:   .text " "
.end

.block "CLEANUP"
        DATA {
            CONSTA v_reported
            FETCH
            CONSTA yes
            EQ
            COND
        }
        TEST done
        CONST report_files
        ERASE
        EOS
        CONST v_reported
        CONST no
        ASSIGN
        EOS
done:   RET

v_reported:   .text "REPORTED"
yes:          .text "yes"
no:           .text "no"
report_files: .text "REPORT.TXT"
.end

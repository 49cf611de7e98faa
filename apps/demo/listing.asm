; The demo's listings of its database (DEMO in the current directory):
;   ASKWHERE  asks for a condition on the customers, left in WHERE (TEXT),
;             for example:  CITY = Springfield  or  CREDIT > 1000
;   LISTING   opens DEMO unless it is open already (OPEN in DATABASE; when
;             it cannot be opened, says so and lists nothing) and lists
;             - the products, dearest first, with the total of the prices;
;             - the customers that satisfy WHERE, by city and then by name
;               (all of them when WHERE is empty, none when it is no
;               condition);
;             - the orders per customer: how many and the quantity ordered
;               (in the order of the index of ORDERS.CUSTNO, without a sort);
;             - the orders of customer 1001, found through that index;
;             - the view of big orders (VIEWLIST, view.asm).
; Run them one after the other (RUN "ASKWHERE" IN "LISTING", then RUN
; "LISTING" IN "LISTING"); output goes wherever it is routed.
.section "LISTING"
.block "ASKWHERE"
        CONST v_where
        INT8 60
        CONST p_where
        INT8 22
        INT8 1
        INPUT 0x12
        EOS
        RET

v_where:  .text "WHERE"
p_where:  .text "Customers where: "
.end

.block "LISTING"
        CONST open              ; DEMO, read-only: the listings change nothing
        CONST database
        RUN 0x80
        EOS
        DATA {                  ; not opened: say so, and list nothing
            CONSTA v_open
            FETCH
            CONSTA yes
            NE
            COND
        }
        TEST opened
        CONST t_no_database
        WRITE 1
        EOS
        RET
opened:
        ; The products by price, dearest first, with the total price.
        CONST c_descr
        INT8 0
        CONST c_price
        INT8 12
        CONST t_product
        CONST c_price           ; one sort key, descending (bit 4)
        ROWS 0 [0 2] 0x11 { }
        EOS
        ; The customers that satisfy the typed condition, by city and name;
        ; the deepest key is the major one.
        CONST c_name
        INT8 0
        CONST c_city
        INT8 0
        CONST c_credit
        INT8 12
        CONST t_customer
        CONST c_city
        CONST c_name
        ROWS 0 [0 0 0] 2 var { .asciz "WHERE" }
        EOS
        ; The orders per customer: a summary line per CUSTNO.
        CONST c_custno
        INT8 0
        CONST c_orderno         ; wide enough for its heading "COUNT ORDERNO"
        INT8 13
        CONST c_qty
        INT8 0
        CONST t_orders
        CONST c_custno          ; the group column
        ROWS 0x10 [0 4 20] 1 { }
        EOS
        ; The orders of customer 1001: the index names its rows.
        CONST c_orderno
        INT8 0
        CONST c_prodno
        INT8 0
        CONST c_qty
        INT8 0
        CONST t_orders
        ROWS 0 [0 0 0] 0 {
            .where "CUSTNO = 1001"
        }
        EOS
        ; The view of big orders (view.asm).
        CONST viewlist
        CONST viewlist
        RUN 0x80
        EOS
        RET

open:       .text "OPEN"
database:   .text "DATABASE"
v_open:     .text "DBOPEN"
yes:        .text "yes"
t_no_database: .text "The demo database DEMO cannot be opened."
t_product:  .text "PRODUCT"
t_customer: .text "CUSTOMER"
t_orders:   .text "ORDERS"
c_descr:    .text "DESCR"
c_price:    .text "PRICE"
c_name:     .text "NAME"
c_city:     .text "CITY"
c_credit:   .text "CREDIT"
c_custno:   .text "CUSTNO"
c_orderno:  .text "ORDERNO"
c_qty:      .text "QTY"
c_prodno:   .text "PRODNO"
viewlist:   .text "VIEWLIST"
.end

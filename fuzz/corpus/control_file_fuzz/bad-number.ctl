C:\BBS
B
x
0
three

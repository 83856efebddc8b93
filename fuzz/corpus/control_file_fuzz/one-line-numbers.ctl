C:\BBS
B
x
0 60 7 7 0 4 4 0

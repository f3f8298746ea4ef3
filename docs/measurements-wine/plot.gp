set terminal pngcairo size 900,600
set output 'measurements.png'
set logscale xy
set yrange [1:20000]
set xlabel 'bit rate (kbit/s)'
set ylabel 'frames per second, both channels'
set key top left
set grid
plot 'plot.dat' using 1:2 with linespoints title 'sent', \
     '' using 1:3 with linespoints title 'delivered', \
     '' using 1:4 with lines dashtype 2 title 'bus limit', \
     200 with lines dashtype 3 title 'ceiling of the 10 ms pass'
